#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Message text as the gateway keeps it (UTF-8) and as it travels: septet codes of the GSM
// default alphabet (an escape pair for an extension character) or UCS2 octet pairs.

enum class TAlphabet { Gsm7, EightBit, Ucs2 };

// The alphabet a data coding scheme names; compressed and reserved codings count as 8-bit data.
TAlphabet AlphabetOf(uint8_t dcs);
// The alphabet of a cell broadcast page's data coding scheme, whose groups differ from a short
// message's.
TAlphabet BroadcastAlphabetOf(uint8_t dcs);
// The message class 0-3 a data coding scheme names, or -1.
int MessageClassOf(uint8_t dcs);
// The data coding scheme for an alphabet and an optional class (-1: none).
uint8_t DataCodingScheme(TAlphabet alphabet, int messageClass);

const char* AlphabetName(TAlphabet alphabet);

// Septet codes for the text, or false when some character has no place in the alphabet.
bool Utf8ToSeptets(std::string_view utf8, std::string& codes);
std::string SeptetsToUtf8(std::string_view codes);

// UTF-16 code units as octet pairs; invalid UTF-8 raises EGatewayError.
std::string Utf8ToUcs2(std::string_view utf8);
// Unpaired surrogates and an odd last octet become U+FFFD.
std::string Ucs2ToUtf8(std::string_view octets);

// The text of a payload in the alphabet; 8-bit data as upper-case hexadecimal.
std::string PayloadText(std::string_view payload, TAlphabet alphabet);
