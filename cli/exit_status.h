/*
 * The values are the process's exit codes, cast by endRun.
 */
#pragma once

namespace tamberlo {

enum class ExitStatus { success = 0, failure = 1 };

}  // namespace tamberlo
