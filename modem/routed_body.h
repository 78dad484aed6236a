#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/gsm_equipment.h"
#include "modem/line_cut.h"

// How the body of a message the device routes to us ends, read from its header line. The
// receive path cuts the body by it, and a waiting command skips a body that arrives inside its
// reply by the same rule.
struct TBodyFraming {
    enum Kind : uint8_t {
        None,    // no body follows
        ToCR,    // a PDU: hexadecimal text up to the next CR
        ToCRLF,  // text: any bytes, control bytes included, up to a CR LF at or after length
    };
    Kind kind = None;
    size_t length = 0;
};

// The longest body either kind takes; what follows an over-long body is cut as lines again.
constexpr size_t kPDUBodyLimit = 512;
constexpr size_t kTextBodyLimit = 1024;

// None for a line that is no routed header (on the T260 "+CDS:" announces a stored report).
// A text-mode length that is no number raises EConvertError.
TBodyFraming BodyFramingOf(std::string_view header, bool textMode, TGSMEquipment equipment);

// The body at the front of text, which starts right after the header's CR (a PDU body skips
// the control bytes in front of it, a text body the header's LF).
TCut CutBody(std::string_view text, const TBodyFraming& framing);
