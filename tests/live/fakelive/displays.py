"""Display texts of the fake's parameters, the way Live shows a raw value.

Each kind maps a raw value to the text `str_for_value` returns. The curves are
the fake's own; they only need to be monotonic and to carry Live's units.
"""

import math

FREQ_LOW_HZ = 10.0
FREQ_HIGH_HZ = 22000.0


def freq_hz(raw):
    return FREQ_LOW_HZ * (FREQ_HIGH_HZ / FREQ_LOW_HZ) ** raw


def raw_for_freq(hz):
    return math.log(hz / FREQ_LOW_HZ) / math.log(FREQ_HIGH_HZ / FREQ_LOW_HZ)


def _number(text_format, value):
    text = text_format % value
    # Live never shows a negative zero.
    if text.startswith("-") and float(text.split()[0]) == 0.0:
        text = text[1:]
    return text


def _frequency(raw):
    hz = freq_hz(raw)
    if hz < 100.0:
        return "%.1f Hz" % hz
    if hz < 999.5:
        return "%.0f Hz" % hz
    if hz < 9995.0:
        return "%.2f kHz" % (hz / 1000.0)
    return "%.1f kHz" % (hz / 1000.0)


def fader_db(raw):
    """Track volume: 0.85 is 0 dB, 1.0 is +6 dB, 0 is silence."""
    if raw <= 0.0:
        return -math.inf
    if raw >= 0.4:
        return (raw - 0.85) * 40.0
    return -18.0 + 40.0 * math.log10(raw / 0.4)


def gain_db(raw):
    """Utility's Gain since Live 11: silence at the bottom of the range, +35 dB
    at the top, 0 dB at about 0.133."""
    if raw <= 0.0:
        return -math.inf
    return 35.0 + 40.0 * math.log10(raw)


def _decibels(db):
    if db < -70.0:
        return "-inf dB"
    return _number("%.1f dB", db)


def _pan(raw):
    amount = int(round(abs(raw) * 50.0))
    if amount == 0:
        return "C"
    return "%d%s" % (amount, "L" if raw < 0 else "R")


FORMATS = {
    "freq": _frequency,
    "db": lambda raw: _number("%.1f dB", raw),
    "fader": lambda raw: _decibels(fader_db(raw)),
    # A send at full is 0 dB.
    "send": lambda raw: _decibels(fader_db(raw * 0.85)),
    # A gain whose bottom end reads "-inf dB".
    "gain": lambda raw: _decibels(gain_db(raw)),
    "pan": _pan,
    "percent": lambda raw: "%.0f %%" % (raw * 100.0),
    "plain": lambda raw: _number("%.2f", raw),
    "ms": lambda raw: _number("%.1f ms", raw),
    "ratio": lambda raw: "%.1f : 1" % raw,
    # A parameter whose text carries no number at all.
    "text": lambda raw: "Auto",
}


def display_text(kind, raw, items=None):
    if items is not None:
        return items[int(round(raw))]
    return FORMATS[kind](raw)
