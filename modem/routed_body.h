#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/gsm_equipment.h"
#include "modem/line_cut.h"

// How the body of a message ends, read from its header line: a message the device routes to us,
// or a stored one it reads out. The receive path cuts a routed body by it, a waiting command
// skips a routed body that arrives inside its reply by the same rule and takes a stored one whole.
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

// None for a reply line other than a text-mode +CMGR:/+CMGL: header of a message with an address
// (a status report has no body; a cell broadcast page or a command keeps its lines). A length
// that is no number raises EConvertError.
TBodyFraming StoredBodyFramingOf(std::string_view header);

// The body at the front of text, which starts right after the header's CR (a PDU body skips
// the control bytes in front of it, a text body the header's LF).
TCut CutBody(std::string_view text, const TBodyFraming& framing);
