// The formatter engine and the counted-string target.
#include "usblib/Format.h"

#include "usblib/Memory.h"

namespace {

// The flag loop in convert sets bit 1 << i for character i of kFlagCharacters, so the first five
// values and that string must keep the same order: "+" has index 2 and gives 4, SignPlus. LongSize
// and PrecisionGiven come from later parts of a conversion and lie above those bits.
enum FormatFlag : ULONG {
    LeftJustify = 1,
    ZeroPad = 2,
    SignPlus = 4,
    SignSpace = 8,
    Alternate = 16,
    LongSize = 0x40,
    PrecisionGiven = 0x80,
};

// Widths and precisions beyond what any target can hold are clamped.
const LONG kMaximumField = 32767;
// Padding and widened text go out in pieces of this many characters, which keeps the stack buffers
// small whatever the width.
const ULONG kPaddingPiece = 16;

const char kFlagCharacters[] = "-0+ #";
const WCHAR kNoFloats[] = HX_WTEXT("no floats yet");
const WCHAR kNull[] = HX_WTEXT("{NULL}");

// State of one formatting run, shared with nested formats. A failure is sticky: once failed is
// set, emit drops everything, so callers need not check after each call.
struct Engine {
    PVEXA_FORMAT_OUTPUT output;
    PVOID context;
    LONG count;
    bool failed;

    void emit(PCWCH characters, ULONG n)
    {
        if (failed || n == 0)
            return;
        // A target that takes fewer than n characters fails the run. The second test keeps the
        // total within a positive LONG, because run returns it and uses -1 for failure.
        if (output(context, characters, n) < n || count > 0x7FFFFFFF - LONG(n)) {
            failed = true;
            return;
        }
        count += LONG(n);
    }
    // Zero or a negative n writes nothing, so callers can pass a computed amount directly. 40
    // characters go out as 16, 16 and 8.
    void pad(WCHAR with, LONG n)
    {
        WCHAR piece[kPaddingPiece];
        for (ULONG i = 0; i < kPaddingPiece; ++i)
            piece[i] = with;
        while (n > 0 && !failed) {
            const ULONG now = n > LONG(kPaddingPiece) ? kPaddingPiece : ULONG(n);
            emit(piece, now);
            n -= LONG(now);
        }
    }
};

// Text of one conversion: either wide characters or 8-bit ones widened on output.
struct Text {
    PCWCH wide = NULL;
    const UCHAR* narrow = NULL;
    ULONG length = 0;
};

void emitText(Engine& engine, const Text& text)
{
    if (text.wide) {
        engine.emit(text.wide, text.length);
        return;
    }
    // Each byte is zero-extended, with no code page involved: 0xE9 becomes 0x00E9.
    WCHAR piece[kPaddingPiece];
    for (ULONG done = 0; done < text.length && !engine.failed;) {
        ULONG n = 0;
        for (; n < kPaddingPiece && done + n < text.length; ++n)
            piece[n] = text.narrow[done + n];
        engine.emit(piece, n);
        done += n;
    }
}

// Prefix, precision zeros, text and padding to the width, in the order the flags ask for.
void layout(Engine& engine, ULONG flags, LONG width, PCWCH prefix, ULONG prefixLength, LONG zeros,
            const Text& text)
{
    const LONG used = LONG(prefixLength) + zeros + LONG(text.length);
    // The width is a minimum; longer text is not cut.
    const LONG padding = width > used ? width - used : 0;
    // Zero padding goes between the prefix and the digits: -42 in width 6 has 3 characters, so 3
    // zeros follow the sign and give -00042. LeftJustify overrides ZeroPad.
    if ((flags & ZeroPad) && !(flags & LeftJustify)) {
        engine.emit(prefix, prefixLength);
        engine.pad(u'0', padding + zeros);
        emitText(engine, text);
    } else if (flags & LeftJustify) {
        engine.emit(prefix, prefixLength);
        engine.pad(u'0', zeros);
        emitText(engine, text);
        engine.pad(u' ', padding);
    } else {
        engine.pad(u' ', padding);
        engine.emit(prefix, prefixLength);
        engine.pad(u'0', zeros);
        emitText(engine, text);
    }
}

template <typename Character>
ULONG boundedLength(const Character* text, ULONG limit)
{
    ULONG n = 0;
    // The limit is tested before the character is read, so text without a terminator is fine as
    // long as the limit covers it.
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

// Reads a width or precision: digits or "*" (an integer argument); negative counts as 0.
LONG readField(PCWSTR& p, va_list& args)
{
    LONG value = 0;
    if (*p == u'*') {
        ++p;
        value = va_arg(args, int);
    } else {
        while (*p >= u'0' && *p <= u'9') {
            // Digits past the limit are still consumed but no longer added, so the value cannot
            // overflow: it stays below 327670 here, and the return clamps it to 32767.
            if (value < kMaximumField)
                value = value * 10 + LONG(*p - u'0');
            ++p;
        }
    }
    if (value < 0)
        value = 0;
    return value > kMaximumField ? kMaximumField : value;
}

void formatNumber(Engine& engine, WCHAR conversion, ULONG flags, LONG width, LONG precision,
                  va_list& args)
{
    ULONG value;
    ULONG base = 10;
    WCHAR prefix[2];
    ULONG prefixLength = 0;
    const bool alternate = (flags & Alternate) != 0;
    switch (conversion) {
    case u'd': {
        const LONG signedValue = va_arg(args, int);
        // Negating as unsigned also works for the smallest LONG: -2147483648 gives the magnitude
        // 2147483648, which a signed negation could not hold.
        value = signedValue < 0 ? 0u - ULONG(signedValue) : ULONG(signedValue);
        if (signedValue < 0)
            prefix[prefixLength++] = u'-';
        else if (flags & SignPlus)
            prefix[prefixLength++] = u'+';
        else if (flags & SignSpace)
            prefix[prefixLength++] = u' ';
        break;
    }
    case u'u':
        value = va_arg(args, unsigned int);
        break;
    case u'o':
        value = va_arg(args, unsigned int);
        base = 8;
        if (alternate)
            prefix[prefixLength++] = u'0';
        break;
    case u'p':
        value = ULONG(ULONG_PTR(va_arg(args, void*)));
        base = 16;
        if (alternate) {
            prefix[prefixLength++] = u'0';
            prefix[prefixLength++] = u'X';
        }
        break;
    default: // x, X
        value = va_arg(args, unsigned int);
        base = 16;
        if (alternate) {
            prefix[prefixLength++] = u'0';
            prefix[prefixLength++] = conversion;
        }
        break;
    }
    const char* digits = conversion == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    WCHAR buffer[12];
    ULONG length = 0;
    // Digits are stored from the end of the buffer backwards. The longest case, 32 bits in octal,
    // takes 11 of the 12 places. Zero produces no digit at all and relies on the minimum below.
    for (ULONG rest = value; rest != 0; rest /= base)
        buffer[sizeof buffer / sizeof buffer[0] - 1 - length++] = WCHAR(digits[rest % base]);
    Text text;
    text.wide = buffer + sizeof buffer / sizeof buffer[0] - length;
    text.length = length;
    // Without a precision at least one digit is printed, which turns the empty text of 0 into "0".
    // With a precision, 42 under ".5" gets 3 zeros and becomes 00042, while 0 under ".0" prints no
    // digits.
    const LONG minimumDigits = (flags & PrecisionGiven) ? precision : 1;
    const LONG zeros = minimumDigits > LONG(length) ? minimumDigits - LONG(length) : 0;
    layout(engine, flags, width, prefix, prefixLength, zeros, text);
}

// s, S, b, B: zero-terminated or counted, 8-bit or wide; the precision limits the length.
void formatString(Engine& engine, WCHAR conversion, ULONG flags, LONG width, LONG precision,
                  va_list& args)
{
    const bool counted = conversion == u'b' || conversion == u'B';
    const bool wide = conversion == u'S' || conversion == u'B' || (flags & LongSize);
    const void* pointer = va_arg(args, const void*);
    // The count is read even when the pointer is null; otherwise the next conversion would pick up
    // this count as its own argument.
    ULONG length = counted ? va_arg(args, unsigned int) : 0;
    const ULONG limit = (flags & PrecisionGiven) ? ULONG(precision) : 0xFFFFFFFF;
    Text text;
    if (!pointer) {
        text.wide = kNull;
        // The precision cuts the placeholder too: ".3" leaves "{NU".
        length = boundedLength(kNull, limit);
    } else if (wide) {
        text.wide = static_cast<PCWCH>(pointer);
        // A counted string takes the smaller of its count and the precision and may contain zeros;
        // the other kind ends at its terminator or at the precision.
        length = counted ? (length < limit ? length : limit) : boundedLength(text.wide, limit);
    } else {
        text.narrow = static_cast<const UCHAR*>(pointer);
        length = counted ? (length < limit ? length : limit) : boundedLength(text.narrow, limit);
    }
    text.length = length;
    layout(engine, flags, width, NULL, 0, 0, text);
}

LONG run(Engine& engine, PCWSTR format, va_list& args);

// One conversion after its "%"; false when the format ends inside it.
bool convert(Engine& engine, PCWSTR& p, va_list& args)
{
    ULONG flags = 0;
    for (;;) {
        ULONG bit = 0;
        // Flags may come in any order and repeat; the first character outside the set ends the
        // loop. A leading 0 is therefore a flag, and the digits after it are the width.
        for (ULONG i = 0; kFlagCharacters[i]; ++i)
            if (*p == WCHAR(kFlagCharacters[i]))
                bit = 1u << i;
        if (!bit)
            break;
        flags |= bit;
        ++p;
    }
    const LONG width = readField(p, args);
    LONG precision = 0;
    if (*p == u'.') {
        ++p;
        flags |= PrecisionGiven;
        precision = readField(p, args);
    }
    if (*p == u'l') {
        flags |= LongSize;
        ++p;
    }
    const WCHAR conversion = *p;
    // A format such as "%5" ends here with p still on the terminator, and run turns the false into
    // a failure.
    if (conversion == 0)
        return false;
    ++p;
    Text text;
    WCHAR character;
    switch (conversion) {
    case u'd': case u'u': case u'o': case u'x': case u'X': case u'p':
        formatNumber(engine, conversion, flags, width, precision, args);
        break;
    case u'c':
    case u'C':
        // "c" keeps the low 8 bits of its argument; "C" takes a wide character and raises a to z
        // to upper case.
        character = conversion == u'c' ? WCHAR(UCHAR(va_arg(args, int))) : WCHAR(va_arg(args, int));
        if (conversion == u'C' && character >= u'a' && character <= u'z')
            character = WCHAR(character - u'a' + u'A');
        text.wide = &character;
        text.length = 1;
        layout(engine, flags, width, NULL, 0, 0, text);
        break;
    case u's': case u'S': case u'b': case u'B':
        formatString(engine, conversion, flags, width, precision, args);
        break;
    case u'e': case u'E': case u'f': case u'g': case u'G':
        text.wide = kNoFloats;
        text.length = sizeof kNoFloats / sizeof(WCHAR) - 1;
        layout(engine, flags, width, NULL, 0, 0, text);
        break;
    case u':': {
        // The nested format writes through the same engine, so its characters add to the same
        // count and its failure ends the outer run. Flags and width of this conversion have no
        // effect. The list is passed by pointer and read in place.
        const PCWSTR nested = va_arg(args, PCWSTR);
        va_list* nestedArgs = va_arg(args, va_list*);
        if (!nested || !nestedArgs) {
            engine.emit(kNull, sizeof kNull / sizeof(WCHAR) - 1);
        } else if (run(engine, nested, *nestedArgs) < 0) {
            engine.failed = true;
        }
        break;
    }
    case u'%':
        engine.emit(&conversion, 1);
        break;
    default: {
        // An unknown conversion is echoed without its flags and width, so "%5q" prints "%q", and
        // no argument is read for the letter itself.
        const WCHAR unknown[2] = {u'%', conversion};
        engine.emit(unknown, 2);
        break;
    }
    }
    return true;
}

LONG run(Engine& engine, PCWSTR format, va_list& args)
{
    PCWSTR p = format;
    while (*p && !engine.failed) {
        const PCWSTR plain = p;
        while (*p && *p != u'%')
            ++p;
        engine.emit(plain, ULONG(p - plain));
        if (*p == u'%') {
            ++p;
            if (!convert(engine, p, args))
                engine.failed = true;
        }
    }
    // The count covers the whole engine, so a nested call returns the total so far and only its
    // sign matters to convert.
    return engine.failed ? -1 : engine.count;
}

// The counted-string target of VexaUSB_FormatString.
struct StringTarget {
    PUNICODE_STRING string;
    BOOLEAN mayGrow;
    NTSTATUS error;
};

// 32766 characters are 65532 bytes, which still fits the USHORT MaximumLength of a UNICODE_STRING.
const ULONG kMaximumStringCharacters = 32766;

void remember(StringTarget& target, NTSTATUS status)
{
    // The first error stays, so a failed allocation is not overwritten by the
    // STATUS_BUFFER_TOO_SMALL that can follow it.
    if (NT_SUCCESS(target.error))
        target.error = status;
}

ULONG roomLeft(const UNICODE_STRING& string)
{
    const ULONG capacity = string.Buffer ? string.MaximumLength / sizeof(WCHAR) : 0;
    const ULONG length = string.Length / sizeof(WCHAR);
    // One character is kept back for the terminator: a capacity of 10 with 4 used leaves 5. A
    // string without a buffer has no room whatever its MaximumLength says.
    return capacity > length ? capacity - length - 1 : 0;
}

void grow(StringTarget& target, ULONG needed)
{
    UNICODE_STRING& string = *target.string;
    // The extra 256 characters spare a reallocation for each small piece: 10 more on a string of 4
    // asks for 270.
    ULONG characters = needed + string.Length / sizeof(WCHAR) + 256;
    if (characters > kMaximumStringCharacters)
        characters = kMaximumStringCharacters;
    // At the size limit a new buffer would be no larger, so the old one stays and the caller cuts
    // the text.
    if (characters * sizeof(WCHAR) <= string.MaximumLength && string.Buffer)
        return;
    NTSTATUS status;
    auto* buffer = static_cast<PWCH>(VexaUSB_AllocateZeroedPool(
        &status, characters * sizeof(WCHAR), VEXA_USB_TAG_ZEROED));
    if (!buffer) {
        // The old buffer is left in place, so the string stays valid and appendToString can still
        // fill what room it has.
        remember(target, status);
        return;
    }
    if (string.Buffer) {
        RtlCopyMemory(buffer, string.Buffer, string.Length);
        // Growing frees the caller's buffer, so a string passed with mayGrow must own a pool block
        // that ExFreePool can release, and the caller must use string.Buffer afresh afterwards.
        ExFreePool(string.Buffer);
    }
    string.Buffer = buffer;
    string.MaximumLength = USHORT(characters * sizeof(WCHAR));
}

// Stores what fits and claims everything, so that a cut reports STATUS_BUFFER_TOO_SMALL rather
// than an engine failure.
ULONG appendToString(PVOID context, PCWCH characters, ULONG count)
{
    auto& target = *static_cast<StringTarget*>(context);
    UNICODE_STRING& string = *target.string;
    if (count > roomLeft(string) && target.mayGrow)
        grow(target, count);
    // Room is measured again because grow may have failed or reached the limit.
    const ULONG room = roomLeft(string);
    const ULONG stored = count < room ? count : room;
    if (stored) {
        RtlCopyMemory(string.Buffer + string.Length / sizeof(WCHAR), characters, stored * sizeof(WCHAR));
        string.Length = USHORT(string.Length + stored * sizeof(WCHAR));
    }
    if (stored < count)
        remember(target, STATUS_BUFFER_TOO_SMALL);
    return count;
}

} // namespace

// The argument list is taken by reference and is advanced in place; va_end remains the caller's
// duty.
LONG VexaUSB_FormatEngine(PVEXA_FORMAT_OUTPUT output, PVOID context, PCWSTR format, va_list& args)
{
    if (!output || !format)
        return -1;
    Engine engine{output, context, 0, false};
    return run(engine, format, args);
}

NTSTATUS VexaUSB_FormatString(PUNICODE_STRING string, BOOLEAN mayGrow, PCWSTR format, ...)
{
    if (!string || !format)
        return STATUS_INVALID_PARAMETER;
    StringTarget target{string, mayGrow, STATUS_SUCCESS};
    va_list args;
    va_start(args, format);
    const LONG count = VexaUSB_FormatEngine(&appendToString, &target, format, args);
    va_end(args);
    const ULONG length = string->Length / sizeof(WCHAR);
    // The terminator is not counted in Length. It is written before the errors are returned, so a
    // cut string is terminated as well when there is space.
    if (string->Buffer && (length + 1) * sizeof(WCHAR) <= string->MaximumLength)
        string->Buffer[length] = 0;
    if (count < 0)
        return STATUS_UNSUCCESSFUL;
    if (!NT_SUCCESS(target.error))
        return target.error;
    // The count covers only what this call produced while length is that of the whole string, so
    // they agree when the string came in with Length 0.
    return LONG(length) == count ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
