// Number text to IEEE double bits with exact integer arithmetic: the value is
// M x 10^e for a whole number M; it is turned into a binary big number (times
// 10^e, or divided by 10^-e with enough extra bits for rounding) and rounded
// once to 53 bits. Only 16- and 32-bit multiply and divide are used, so the
// DOS build calls no 64-bit helper from libgcc and no x87 instruction.
#include "realkey.h"

namespace {

// Room for 10^380 shifted left by 57 + a little: the largest numbers the
// rounding below ever holds (about 1320 bits).
enum : uint16_t { kBigLimbs = 90, kMaxDigits = 48 };
// Decimal magnitudes outside these bounds are infinity / zero outright.
enum : int16_t { kMaxDecimalMagnitude = 310, kMinDecimalMagnitude = -330 };

// An unsigned big number in 16-bit limbs, lowest limb first.
struct Big {
    uint16_t used;
    uint16_t limb[kBigLimbs];
};

void SetSmall(Big& b, uint16_t v) {
    b.used = v ? 1 : 0;
    b.limb[0] = v;
}

void MulAdd(Big& b, uint16_t m, uint16_t add) {
    uint32_t carry = add;
    for (uint16_t i = 0; i < b.used; ++i) {
        uint32_t t = uint32_t(b.limb[i]) * m + carry;
        b.limb[i] = uint16_t(t);
        carry = t >> 16;
    }
    if (carry && b.used < kBigLimbs) b.limb[b.used++] = uint16_t(carry);
}

uint32_t BitLength(const Big& b) {
    if (b.used == 0) return 0;
    uint16_t top = b.limb[b.used - 1];
    uint32_t n = uint32_t(b.used - 1) * 16;
    while (top) { ++n; top >>= 1; }
    return n;
}

bool TestBit(const Big& b, uint32_t bit) {
    uint32_t i = bit >> 4;
    return i < b.used && (b.limb[i] >> (bit & 15)) & 1;
}

// Any bit set below `bit`.
bool AnyBelow(const Big& b, uint32_t bit) {
    uint32_t whole = bit >> 4;
    for (uint32_t i = 0; i < whole && i < b.used; ++i)
        if (b.limb[i]) return true;
    return whole < b.used && (b.limb[whole] & ((1u << (bit & 15)) - 1)) != 0;
}

void ShiftLeft(Big& b, uint32_t bits) {
    if (b.used == 0) return;
    uint32_t words = bits >> 4, rest = bits & 15;
    uint32_t newUsed = b.used + words + 1;
    if (newUsed > kBigLimbs) newUsed = kBigLimbs;  // callers stay below this
    for (int32_t i = int32_t(newUsed) - 1; i >= 0; --i) {
        int32_t from = i - int32_t(words);
        uint32_t hi = (from >= 0 && from < b.used) ? b.limb[from] : 0;
        uint32_t lo = (from - 1 >= 0 && from - 1 < b.used) ? b.limb[from - 1] : 0;
        b.limb[i] = rest ? uint16_t((hi << rest) | (lo >> (16 - rest))) : uint16_t(hi);
    }
    b.used = uint16_t(newUsed);
    while (b.used && b.limb[b.used - 1] == 0) --b.used;
}

void ShiftRightOne(Big& b) {
    for (uint16_t i = 0; i < b.used; ++i) {
        uint16_t next = (i + 1 < b.used) ? b.limb[i + 1] : 0;
        b.limb[i] = uint16_t((b.limb[i] >> 1) | (next << 15));
    }
    while (b.used && b.limb[b.used - 1] == 0) --b.used;
}

int16_t Compare(const Big& a, const Big& b) {
    if (a.used != b.used) return a.used < b.used ? -1 : 1;
    for (int32_t i = int32_t(a.used) - 1; i >= 0; --i)
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
}

// a -= b, for a >= b.
void Subtract(Big& a, const Big& b) {
    uint32_t borrow = 0;
    for (uint16_t i = 0; i < a.used; ++i) {
        uint32_t sub = (i < b.used ? b.limb[i] : 0) + borrow;
        uint32_t cur = a.limb[i];
        borrow = cur < sub ? 1 : 0;
        a.limb[i] = uint16_t(cur + (borrow << 16) - sub);
    }
    while (a.used && a.limb[a.used - 1] == 0) --a.used;
}

// num becomes the remainder, quot the quotient of num / den (den > 0).
void Divide(Big& num, const Big& den, Big& quot) {
    SetSmall(quot, 0);
    uint32_t ln = BitLength(num), ld = BitLength(den);
    if (ln < ld) return;
    uint32_t shift = ln - ld;
    Big t = den;
    ShiftLeft(t, shift);
    quot.used = uint16_t((shift >> 4) + 1);
    for (uint16_t i = 0; i < quot.used; ++i) quot.limb[i] = 0;
    for (int32_t i = int32_t(shift); i >= 0; --i) {
        if (Compare(num, t) >= 0) {
            Subtract(num, t);
            quot.limb[i >> 4] = uint16_t(quot.limb[i >> 4] | (1u << (i & 15)));
        }
        ShiftRightOne(t);
    }
    while (quot.used && quot.limb[quot.used - 1] == 0) --quot.used;
}

void PutBits(uint64_t bits, uint8_t out[8]) {
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(bits >> (8 * i));
}

uint64_t GetBits(const uint8_t in[8]) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

const uint64_t kSignBit = uint64_t(1) << 63;
const uint64_t kInfinity = uint64_t(0x7FF) << 52;
const uint64_t kHidden = uint64_t(1) << 52;

// The double nearest to q x 2^-s (q > 0); `sticky` says a nonzero remainder
// was dropped below q's last bit.
uint64_t RoundToDouble(const Big& q, int32_t s, bool sticky) {
    int32_t length = int32_t(BitLength(q));
    int32_t e2 = length - 1 - s;  // q x 2^-s lies in [2^e2, 2^(e2+1))
    if (e2 > 1023) return kInfinity;
    int32_t unit = e2 - 52 < -1074 ? -1074 : e2 - 52;  // exponent of the last kept bit
    int32_t shift = unit + s;                           // bits of q below that bit
    uint64_t mant = 0;
    if (shift <= 0) {
        for (int32_t i = length - 1; i >= 0; --i) mant = (mant << 1) | (TestBit(q, uint32_t(i)) ? 1 : 0);
        mant <<= -shift;
    } else {
        for (int32_t i = length - 1; i >= shift; --i) mant = (mant << 1) | (TestBit(q, uint32_t(i)) ? 1 : 0);
        bool half = TestBit(q, uint32_t(shift - 1));
        bool below = sticky || AnyBelow(q, uint32_t(shift - 1));
        if (half && (below || (mant & 1))) ++mant;
        if (mant == (kHidden << 1)) { mant >>= 1; ++unit; }
    }
    if (mant < kHidden) return mant;  // subnormal (unit is -1074)
    int32_t biased = unit + 52 + 1023;
    if (biased >= 2047) return kInfinity;
    return (uint64_t(biased) << 52) | (mant & (kHidden - 1));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void ScanNumberText(const char* text, uint16_t length, NumberParts* parts) {
    uint16_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    parts->negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) parts->negative = text[i++] == '-';
    parts->first = i;
    parts->anyDigit = false;
    bool point = false;
    for (; i < length; ++i) {
        char c = text[i];
        if (c == '.' && !point) {
            point = true;
            parts->point = i;
            continue;
        }
        if (!IsDigit(c)) break;
        parts->anyDigit = true;
    }
    parts->end = i;
    if (!point) parts->point = i;
    parts->exponent = 0;
    if (parts->anyDigit && i < length && (text[i] == 'E' || text[i] == 'e')) {
        uint16_t j = i + 1;
        bool expNegative = false;
        if (j < length && (text[j] == '-' || text[j] == '+')) expNegative = text[j++] == '-';
        int32_t e = 0;
        for (; j < length && IsDigit(text[j]); ++j)
            if (e < 100000) e = e * 10 + (text[j] - '0');
        parts->exponent = expNegative ? -e : e;
    }
}

void NumberTextToReal(const char* text, uint16_t length, uint8_t out[8]) {
    NumberParts parts;
    ScanNumberText(text, length, &parts);
    Big m;
    SetSmall(m, 0);
    int32_t exp10 = 0;
    uint16_t kept = 0;
    bool point = false, dropped = false;
    for (uint16_t i = parts.first; i < parts.end; ++i) {
        if (i == parts.point) { point = true; continue; }
        uint16_t d = uint16_t(text[i] - '0');
        if (kept == 0 && d == 0) {
            if (point) --exp10;  // a leading zero after the point scales only
        } else if (kept < kMaxDigits) {
            MulAdd(m, 10, d);
            ++kept;
            if (point) --exp10;
        } else {
            if (!point) ++exp10;
            if (d) dropped = true;
        }
    }
    exp10 += parts.exponent;
    // Digits past the kept ones only matter as "a little more": one more
    // nonzero digit stands for them.
    if (dropped) { MulAdd(m, 10, 1); ++kept; --exp10; }

    uint64_t bits = 0;
    if (m.used != 0) {
        int32_t magnitude = int32_t(kept) + exp10;
        if (magnitude > kMaxDecimalMagnitude) {
            bits = kInfinity;
        } else if (magnitude < kMinDecimalMagnitude) {
            bits = 0;
        } else if (exp10 >= 0) {
            for (int32_t k = 0; k < exp10; ++k) MulAdd(m, 10, 0);
            bits = RoundToDouble(m, 0, false);
        } else {
            Big den;
            SetSmall(den, 1);
            for (int32_t k = 0; k < -exp10; ++k) MulAdd(den, 10, 0);
            int32_t s = 57 + int32_t(BitLength(den)) - int32_t(BitLength(m));
            if (s < 0) s = 0;
            ShiftLeft(m, uint32_t(s));
            Big q;
            Divide(m, den, q);
            bits = RoundToDouble(q, s, m.used != 0);
        }
    }
    if (parts.negative && parts.anyDigit) bits |= kSignBit;  // a sign without digits is no number
    PutBits(bits, out);
}

int16_t CompareReal(const uint8_t a[8], const uint8_t b[8]) {
    // Order-preserving unsigned images: negatives reversed below positives,
    // both zeros on the same point.
    uint64_t x = GetBits(a), y = GetBits(b);
    if ((x & ~kSignBit) == 0) x = 0;
    if ((y & ~kSignBit) == 0) y = 0;
    x = (x & kSignBit) ? ~x : (x | kSignBit);
    y = (y & kSignBit) ? ~y : (y | kSignBit);
    return x < y ? -1 : (x > y ? 1 : 0);
}
