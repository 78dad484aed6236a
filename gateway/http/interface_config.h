#pragma once
#include "gateway/config.h"
#include "gateway/http/http_service.h"

// The keys of the configuration's "[http]" section and of each "[webhook NAME]" section, which
// fill `config`. Sections of any other name are not the interfaces'. The API is served when the
// file has an "[http]" section; its token_file is required then.
//   [http]              listen, port, token_file, assets, max_body_bytes, max_text_chars, max_parts
//   [webhook NAME]      url, secret_file, events (names separated by blanks), retry_base_ms,
//                       retry_max_ms, give_up_s
TMoreSections InterfaceSections(TInterfaceConfig& config, bool& httpEnabled);
// Checks what needs the whole file: the token file given, a URL per hook.
void CheckInterfaceConfig(const TInterfaceConfig& config, bool httpEnabled, const std::string& fileName);
