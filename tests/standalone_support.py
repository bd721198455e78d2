"""Helpers for tests that run the real standalone program or a test program of the C++ build:
where they are, waiting for things, stopping a process, and JUCE's own Base64 form in which the
standalone keeps the plug-in state."""
import json
import os
import struct
import subprocess
import time

import pytest

STANDALONE = os.environ.get("KESTRINE_STANDALONE", "")

needs_standalone = pytest.mark.skipif(
    not STANDALONE, reason="KESTRINE_STANDALONE names no built program (the test command sets it)"
)

BUILD_DIR = os.environ.get("KESTRINE_BUILD_DIR", "")


def built_program(folder, name):
    """A test program of the C++ build KESTRINE_BUILD_DIR names, and a mark skipping the tests
    that need it when that build has none."""
    path = os.path.join(BUILD_DIR, "tests", folder, name)
    return path, pytest.mark.skipif(not os.path.exists(path), reason="KESTRINE_BUILD_DIR names no build with " + name)


def stop(process, seconds=5):
    """Asks a process to end, and kills it when it has not within the given time."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


STATE_MAGIC = 0x21324356  # AudioProcessor::copyXmlToBinary
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def wait_for(predicate, seconds, step=0.2):
    """Polls until the predicate gives something true, and returns that (or the last try)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(step)
    return predicate()


def read_json(path):
    """A JSON file the program writes, or None while it is missing or half written."""
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def juce_base64_encode(data: bytes) -> str:
    """MemoryBlock::toBase64Encoding: the byte count, a dot, then 6-bit groups taken from the
    bytes as one little-endian bit stream."""
    # Every three bytes are exactly four groups, so the stream is taken three bytes at a time
    # (one big integer of a state of megabytes would take minutes to shift).
    out = []
    for at in range(0, len(data), 3):
        chunk = data[at:at + 3]
        bits = int.from_bytes(chunk, "little")
        out.extend(JUCE_BASE64[(bits >> (6 * i)) & 63] for i in range((len(chunk) * 8 + 5) // 6))
    return "%d.%s" % (len(data), "".join(out))


def juce_base64_decode(text: str) -> bytes:
    size, _, body = text.partition(".")
    bits = 0
    for i, ch in enumerate(body):
        bits |= JUCE_BASE64.index(ch) << (6 * i)
    return (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")


def state_blob(xml_text: str) -> bytes:
    """A saved plug-in state as copyXmlToBinary writes it: magic, length, XML text, a zero."""
    body = ('<?xml version="1.0" encoding="UTF-8"?>' + xml_text).encode("utf-8")
    return struct.pack("<II", STATE_MAGIC, len(body) + 1) + body + b"\0"
