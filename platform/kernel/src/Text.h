#pragma once
// UTF-16 text of the kernel interface and its UTF-8 form on the host side.
#include "hkernel/KernelApi.h"

#include <string>
#include <string_view>

namespace hkernel::detail {

std::u16string toU16(std::string_view utf8);
std::string toUtf8(std::u16string_view text);
// The counted string's text (Length bytes); empty for none.
std::u16string fromUnicode(const UNICODE_STRING* string);
std::u16string fromWide(PCWSTR text); // zero-terminated; empty for none
// Upper-cases ASCII letters, as the object and registry namespaces compare names.
char16_t upcase(char16_t c);
std::u16string upcased(std::u16string_view text);
bool sameText(std::u16string_view a, std::u16string_view b);

// A UNICODE_STRING whose buffer the kernel allocates from the pool for a driver (freed with
// RtlFreeUnicodeString): `tag` is the pool tag, the text is zero-terminated.
NTSTATUS makeUnicode(PUNICODE_STRING out, std::u16string_view text, ULONG tag);

} // namespace hkernel::detail
