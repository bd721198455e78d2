#!/usr/bin/env python3
"""Independent reader and writer of snapshot files, used by the C++ tests.

  check <file>        validate a snapshot file and print what it holds
  write <file>        write a snapshot file Python's own way and print what it holds
  b64 <cases.json>    decode each text of a JSON list with the strict standard decoder

Output is one JSON object (or list) on stdout. Floats are given as the hexadecimal bit
patterns of their IEEE values (8 digits for 32-bit, 16 for 64-bit) so the tests can compare
them exactly. A failed check prints {"ok": false, "error": ...} and exits with 1.
"""
import base64
import binascii
import json
import struct
import sys

KEYS = ["name", "created", "sampleRate", "block", "spectrum", "spaceL", "spaceR",
        "lufsI", "lufsS", "lra", "truePeak", "rms", "peak", "correlation", "source"]
TEXTS = ["name", "created", "source"]
ARRAYS = ["spectrum", "spaceL", "spaceR"]
FLOAT32 = ["lufsI", "lufsS", "lra", "truePeak", "rms", "peak", "correlation"]


class Invalid(Exception):
    pass


def bits32(value):
    return "%08x" % struct.unpack("<I", struct.pack("<f", value))[0]


def bits64(value):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", value))[0]


def strict_decode(text):
    return binascii.a2b_base64(text.encode("ascii"), strict_mode=True)


def decode_floats(key, text):
    try:
        raw = strict_decode(text)
    except (UnicodeEncodeError, binascii.Error) as error:
        raise Invalid("%s is not strict standard Base64: %s" % (key, error))
    if base64.b64encode(raw).decode("ascii") != text:
        raise Invalid("%s is not in the canonical encoding" % key)
    if len(raw) % 4:
        raise Invalid("%s holds %d bytes, not whole floats" % (key, len(raw)))
    count = len(raw) // 4
    return ["%08x" % bits for bits in struct.unpack("<%dI" % count, raw)]


def describe(obj):
    """What a snapshot object holds, floats as bit patterns."""
    summary = {key: obj[key] for key in TEXTS}
    summary["sampleRate"] = bits64(float(obj["sampleRate"]))
    summary["block"] = obj["block"]
    for key in FLOAT32:
        summary[key] = bits32(float(obj[key]))
    for key in ARRAYS:
        summary[key] = decode_floats(key, obj[key])
    return summary


def check(path):
    with open(path, "rb") as handle:
        data = handle.read()
    if data.startswith(b"\xef\xbb\xbf"):
        raise Invalid("the file starts with a byte-order mark")
    text = data.decode("utf-8")
    if "\n" not in text:
        raise Invalid("the object is not written over several lines")
    if text.replace("\r\n", "") .count("\n") or text.replace("\r\n", "").count("\r"):
        raise Invalid("a line break is not CR LF")
    for line in text.split("\r\n")[1:-1]:
        if not line.startswith("  "):
            raise Invalid("a member line is not indented: %r" % line)
    pairs = json.loads(text, object_pairs_hook=lambda items: items)
    keys = [key for key, _ in pairs]
    if keys != KEYS:
        raise Invalid("keys are %s" % keys)
    obj = dict(pairs)
    for key in TEXTS + ARRAYS:
        if not isinstance(obj[key], str):
            raise Invalid("%s is not a string" % key)
    if type(obj["block"]) is not int:
        raise Invalid("block is not an integer")
    for key in ["sampleRate"] + FLOAT32:
        if type(obj[key]) not in (int, float):
            raise Invalid("%s is not a number" % key)
    summary = describe(obj)
    summary["ok"] = True
    return summary


def write(path):
    spectrum = [-60.5, -12.25, 0.0, 3.1415927, -1e-3, 1e30, float("-inf")]
    space_left = [-3.0, -6.0, -9.5, 0.1, 7.0]
    obj = {
        # Another key order, another indentation and LF line ends: readers must not care.
        "source": "written by Python",
        "name": "Python \u00e9crit \u2713",
        "created": "2023-11-05T08:00:00.000+01:00",
        "sampleRate": 44100,
        "block": 4096,
        "spectrum": base64.b64encode(struct.pack("<%df" % len(spectrum), *spectrum)).decode("ascii"),
        "spaceL": base64.b64encode(struct.pack("<%df" % len(space_left), *space_left)).decode("ascii"),
        "spaceR": "",
        "lufsI": -9.87654321,
        "lufsS": -11,
        "lra": 4.2,
        "truePeak": 0.891,
        "rms": 0.2,
        "peak": 0.7,
        "correlation": -0.125,
    }
    with open(path, "w", encoding="utf-8", newline="\n") as handle:
        json.dump(obj, handle, indent=4, ensure_ascii=False)
    summary = describe(obj)
    summary["ok"] = True
    return summary


def decode_cases(path):
    with open(path, encoding="utf-8") as handle:
        cases = json.load(handle)
    results = []
    for text in cases:
        try:
            results.append(strict_decode(text).hex())
        except (UnicodeEncodeError, binascii.Error):
            results.append(None)
    return results


def main(argv):
    if len(argv) != 3 or argv[1] not in ("check", "write", "b64"):
        print(json.dumps({"ok": False, "error": "usage: check|write|b64 <file>"}))
        return 2
    mode, path = argv[1], argv[2]
    try:
        result = {"check": check, "write": write, "b64": decode_cases}[mode](path)
    except (Invalid, ValueError, KeyError, OSError) as error:
        print(json.dumps({"ok": False, "error": str(error)}))
        return 1
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
