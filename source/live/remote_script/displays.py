# Numbers as Live shows them, and the raw values that show a wanted number. Main thread only:
# every display text comes from a parameter of Live's object model.

import math


def _display(parameter, value):
    try:
        return parameter.str_for_value(value)
    except Exception:
        return None


def _display_number(parameter, value):
    text = _display(parameter, value)
    if text is None:
        return None
    text = str(text).strip().lower()
    start = 0
    while start < len(text) and text[start] not in "0123456789.-":
        start += 1
    end = start
    while end < len(text) and text[end] in "0123456789.-":
        end += 1
    run = text[start:end]
    if run in ("", "-", "."):
        return None
    try:
        number = float(run)
    except ValueError:
        return None
    if text[end:].strip().startswith("k"):
        number *= 1000.0
    return number


def _clamp(value, lo, hi):
    return max(lo, min(hi, value))


def _finite(value, name):
    """A parameter as a float; text such as "inf" or "nan" reads as a float
    too, and is refused before anything is changed."""
    number = float(value)
    if not math.isfinite(number):
        raise ValueError("%s must be a finite number; nothing was changed." % name)
    return number


def _display_level(parameter, value):
    """The display number for the search, reading "-inf" (the silent end of a
    gain) as minus infinity: it is the lowest level, not a text without one."""
    text = _display(parameter, value)
    if text is not None and str(text).strip().lower().startswith("-inf"):
        return float("-inf")
    return _display_number(parameter, value)


def _value_for_display(parameter, target):
    lo = float(parameter.min)
    hi = float(parameter.max)
    lo_end = _display_level(parameter, lo)
    hi_end = _display_level(parameter, hi)
    if lo_end is None or hi_end is None:
        return _clamp(target, lo, hi)
    rising = hi_end >= lo_end
    for _ in range(40):
        mid = (lo + hi) / 2.0
        shown = _display_level(parameter, mid)
        if shown is None:
            break
        if (shown < target) == rising:
            lo = mid
        else:
            hi = mid
    # The interval closes on a step of the display text; its midpoint may show
    # either neighbour (2.49 kHz for 2500), so take the end that shows nearer.
    lo_shown = _display_level(parameter, lo)
    hi_shown = _display_level(parameter, hi)
    if lo_shown is None or hi_shown is None:
        return (lo + hi) / 2.0
    return lo if abs(lo_shown - target) < abs(hi_shown - target) else hi


def _value_for_db(parameter, target):
    lo = float(parameter.min)
    hi = float(parameter.max)
    for _ in range(40):
        mid = (lo + hi) / 2.0
        try:
            text = str(parameter.str_for_value(mid)).replace("dB", "").strip()
            shown = -120.0 if text in ("-inf", "") else float(text)
        except Exception:
            break
        if shown < target:
            lo = mid
        else:
            hi = mid
    return hi
