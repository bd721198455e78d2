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


# EQ Eight's band gain and resonance: a raw value from 0 to 1 that is neither the dB nor the Q
# it shows, as in Live, so a caller that writes "-4" as a raw value lands somewhere else.
EQ_GAIN_SPAN_DB = 15.0
Q_LOW = 0.1
Q_HIGH = 18.0


def eq_gain_db(raw):
    """0 dB in the middle, +-15 dB at the ends, finer steps near 0 dB."""
    x = 2.0 * raw - 1.0
    return EQ_GAIN_SPAN_DB * x * abs(x)


def raw_for_eq_gain(db):
    x = math.copysign(math.sqrt(abs(db) / EQ_GAIN_SPAN_DB), db)
    return (x + 1.0) / 2.0


def resonance_q(raw):
    return Q_LOW * (Q_HIGH / Q_LOW) ** raw


def raw_for_resonance(q):
    return math.log(q / Q_LOW) / math.log(Q_HIGH / Q_LOW)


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
    "eq_gain": lambda raw: _number("%.1f dB", eq_gain_db(raw)),
    "resonance": lambda raw: "%.2f" % resonance_q(raw),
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


# The raw value that shows a number, for the kinds whose raw value is not what they show.
RAW_FOR_SHOWN = {
    "freq": raw_for_freq,
    "eq_gain": raw_for_eq_gain,
    "resonance": raw_for_resonance,
}


def display_text(kind, raw, items=None):
    if items is not None:
        return items[int(round(raw))]
    return FORMATS[kind](raw)
