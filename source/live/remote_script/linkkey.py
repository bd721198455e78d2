# The link key: the text of the file "link.key" beside the script, written there by Kestrine:
# hexadecimal digits only, at least 32 of them (128 bits), white space around them ignored;
# anything else counts as no key. It is read again for every new connection.

import os
import re

try:
    from hmac import compare_digest as _same_secret
except Exception:  # a Python build without hashlib still gets a fixed-time comparison
    def _same_secret(a, b):
        if len(a) != len(b):
            return False
        diff = 0
        for x, y in zip(bytearray(a), bytearray(b)):
            diff |= x ^ y
        return diff == 0

KEY_FILE_NAME = "link.key"
MIN_KEY_HEX_DIGITS = 32

_HEX_KEY = re.compile(r"[0-9A-Fa-f]{%d,}\Z" % MIN_KEY_HEX_DIGITS)


def _key_path():
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), KEY_FILE_NAME)


def read_link_key():
    """The key as bytes, or None when the file is missing or not a usable key."""
    try:
        with open(_key_path(), "rb") as handle:
            raw = handle.read(4096)
    except (IOError, OSError):
        return None
    try:
        text = raw.decode("ascii").strip()
    except UnicodeDecodeError:
        return None
    if not _HEX_KEY.match(text):
        return None
    return text.encode("ascii")


def key_matches(supplied, key):
    if key is None or not isinstance(supplied, str):
        return False
    try:
        supplied_bytes = supplied.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return _same_secret(supplied_bytes, key)
