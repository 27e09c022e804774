#pragma once

// One JSON object on one line for each file (--json), so that a script
// needs no other program to learn what became of a file and how to play its
// output back.
//
// The fields, their order and their meanings are those of the manual page
// (tamberlo-batch(1), JSON LINES), the schema's one home.
//
// Names are bytes, JSON text is Unicode: a name that is valid UTF-8 is
// written as itself; one that is not has its invalid bytes as U+FFFD in
// "name" (or "output") and, beside it, "name_base64" (or "output_base64")
// with every byte of the name in standard base64 (RFC 4648, with padding),
// so that no byte is lost. Whatever the form, the controls (C0, DEL and
// C1), the bidirectional controls and U+2028 and U+2029 are \u escapes: no
// line acts on a terminal that shows it, and a JSON reader gets every code
// point back as it was.

#include "batch/file_job.h"

namespace tamberlo::batch {

// How the text beyond ASCII is written: as UTF-8, or, for a terminal that
// reads one byte to a character (to which a byte of UTF-8 from 0x80 to 0x9F
// is a C1 control), as \u escapes, so that every byte of the line is ASCII.
enum class JsonText { unicode, ascii };

// The version of the fields, the first of each object: a later one that
// changes or drops a field has a number of its own.
inline constexpr int jsonSchema = 2;

// The object, with no line end.
Bytes jsonLine(const FileResult& result, JsonText form = JsonText::unicode);

// For the tests: a JSON string of text (quotes included), valid UTF-8 as
// itself or escaped, other bytes as U+FFFD; and whether text is valid UTF-8.
Bytes jsonString(BytesView text, JsonText form = JsonText::unicode);
bool isValidUtf8(BytesView text);
Bytes base64(BytesView bytes);

}  // namespace tamberlo::batch
