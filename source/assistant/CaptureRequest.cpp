/*
 * Turns a request read from JSON into limited, usable values. parse() fills a local copy through
 * the cleaning and limiting helpers and hands it over only at the end, so a rejected value leaves
 * the caller's request as it was. Bar numbers stay bars at that stage; barRange() turns them into
 * quarter notes once a time signature is given.
 */
#include "assistant/CaptureRequest.h"
#include "records/Transport.h"

#include <algorithm>
#include <cmath>

namespace kestrine
{
namespace
{
// A bar number from outside: truncated towards zero like any integer read from JSON, but only
// after the double has been brought into range.
int barNumber (const juce::var& value, int lowest)
{
    auto number = (double) value;
    // std::clamp passes NaN through, and converting NaN to int is undefined.
    if (std::isnan (number))
        number = lowest;
    number = std::clamp (number, (double) lowest, (double) CaptureRequest::maxBar);
    return std::max (lowest, (int) number);
}
} // namespace

juce::String CaptureRequest::cleanId (const juce::String& text)
{
    return juce::File::createLegalFileName (text.trim());
}

juce::String CaptureRequest::cleanName (const juce::String& text)
{
    return text.trim();
}

int CaptureRequest::durationFromSeconds (double seconds)
{
    if (std::isnan (seconds))
        return defaultDurationMs;
    // 0.5 s gives 500 and is raised to 2000 ms; infinity ends at 120000.
    const auto ms = std::round (std::clamp (seconds * 1000.0, (double) minDurationMs, (double) maxDurationMs));
    return (int) ms;
}

void CaptureRequest::barRange (int fromBar, int toBar, int sigNum, int sigDen, double& startPpq, double& endPpq)
{
    const auto perBar = quartersPerBar (sigNum, sigDen);
    // Bars count from 1 and toBar is included: bars 5 to 8 at four quarters each run from 16 to
    // 32.
    startPpq = (fromBar - 1) * perBar;
    endPpq = toBar * perBar;
}

bool CaptureRequest::parse (const juce::var& value, const juce::String& fileStem, CaptureRequest& request)
{
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return false;

    CaptureRequest r;
    r.target = object->getProperty ("target").toString().trim();

    r.id = cleanId (object->getProperty ("id").toString());
    if (r.id.isEmpty())
        r.id = cleanId (fileStem);
    if (r.id.isEmpty())
        return false;

    r.name = cleanName (object->getProperty ("name").toString());

    // One bar field alone is not enough; "seconds" or the default duration then applies.
    r.barMode = object->hasProperty ("fromBar") && object->hasProperty ("toBar");
    if (r.barMode)
    {
        r.fromBar = barNumber (object->getProperty ("fromBar"), 1);
        // With fromBar as the lower limit, 9 to 5 becomes bar 9 alone.
        r.toBar = barNumber (object->getProperty ("toBar"), r.fromBar);
    }
    else if (object->hasProperty ("seconds"))
    {
        r.durationMs = durationFromSeconds ((double) object->getProperty ("seconds"));
    }

    request = r;
    return true;
}

juce::String CaptureRequest::sourceText() const
{
    if (barMode)
        return "Veltrane: Live bars " + juce::String (fromBar) + " to " + juce::String (toBar);
    return "Veltrane: " + juce::String ((int) std::round (durationMs / 1000.0)) + " s of what was playing";
}
} // namespace kestrine
