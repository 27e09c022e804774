#!/usr/bin/env python3
"""Makes sample.wav: one second of a 440 Hz tone, 16-bit stereo at 22050 Hz,
with a LIST chunk between the format chunk and the data chunk."""
import math
import struct
from pathlib import Path

RATE, CHANNELS, BITS = 22050, 2, 16
frames = b"".join(
    struct.pack("<hh", v, v)
    for v in (int(12000 * math.sin(2 * math.pi * 440 * i / RATE)) for i in range(RATE))
)

def chunk(ident: bytes, data: bytes) -> bytes:
    return ident + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

fmt = struct.pack("<HHIIHH", 1, CHANNELS, RATE, RATE * CHANNELS * BITS // 8, CHANNELS * BITS // 8, BITS)
info = b"INFO" + chunk(b"INAM", b"Tamberlo sample tone\0") + chunk(b"ISFT", b"make-sample.py\0")
body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"LIST", info) + chunk(b"data", frames)
Path(__file__).with_name("sample.wav").write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
