#pragma once

#include <array>
#include <cstdint>

/** Lit segments of each character a fourteen-segment display can show, for the character codes
    0x26 ('&') to 0x5a ('Z'), indexed by code - 0x26. Bit n lights segment n:
     0 top bar            1 upper right         2 lower right         3 bottom bar
     4 lower left         5 upper left          6 middle bar, left    7 middle bar, right
     8 upper-left diagonal   9 upper centre    10 upper-right diagonal
    11 lower-left diagonal  12 lower centre    13 lower-right diagonal
    Codes without a shape are 0 (a dark cell). */
inline constexpr int kFirstSegmentChar = 0x26;

inline constexpr std::array<std::uint32_t, 53> kSegmentMasks {
    0x2559, // &
    0x0400, // '
    0x2400, // (
    0x0900, // )
    0x0000, // *
    0x0000, // +
    0x0000, // ,
    0x00c0, // -
    0x0008, // .
    0x0c00, // /
    0x0c3f, // 0 (slashed)
    0x0406, // 1
    0x00db, // 2
    0x008f, // 3
    0x00e6, // 4
    0x00ed, // 5
    0x00fd, // 6
    0x0007, // 7
    0x00ff, // 8
    0x00ef, // 9
    0x0000, // :
    0x0000, // ;
    0x0000, // <
    0x0000, // =
    0x0000, // >
    0x0000, // ?
    0x0000, // @
    0x00f7, // A
    0x128f, // B
    0x0039, // C
    0x120f, // D
    0x0079, // E
    0x0071, // F
    0x00bd, // G
    0x00f6, // H
    0x1209, // I
    0x001e, // J
    0x2470, // K
    0x0038, // L
    0x0536, // M
    0x2136, // N
    0x003f, // O
    0x00f3, // P
    0x203f, // Q
    0x20f3, // R
    0x00ed, // S (same as 5)
    0x1201, // T
    0x003e, // U
    0x0c30, // V
    0x2836, // W
    0x2d00, // X
    0x1500, // Y
    0x0c09, // Z
};
