#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace terminal {
namespace {

using namespace std::string_literals;

// An expected key. The scan code of a non-extended key is compared only where a row gives it:
// nobody reads it.
struct Want {
  DecodedKey key;
  bool anyScan = false;
};

Want ch(std::uint8_t c) { return {{{c, 0}, KeyRole::Ordinary, false}, true}; }
Want ch(std::uint8_t c, std::uint8_t scan) { return {{{c, scan}, KeyRole::Ordinary, false}}; }
Want ext(std::uint8_t scan) { return {{{0, scan}, KeyRole::Ordinary, false}}; }
Want brk(bool alt = false) { return {{{}, KeyRole::Break, alt}}; }
Want pause(bool alt = false) { return {{{}, KeyRole::Pause, alt}}; }
Want prtsc(bool alt = false) { return {{{0, 114}, KeyRole::PrintScreen, alt}}; }
Want lockKey() { return {{{}, KeyRole::LockKey, false}}; }
Want kittyReply() { return {{{}, KeyRole::KittyReply, false}}; }
Want deviceReply() { return {{{}, KeyRole::DeviceReply, false}}; }
Want statusReply() { return {{{}, KeyRole::StatusReply, false}}; }
Want modeReply(std::uint16_t mode, std::uint8_t setting) {
  return {{{}, KeyRole::ModeReply, false, mode, setting}};
}
const Want kEscKey = ch(27, 0x01);

// Bytes fed in pieces; timeout() follows every piece, as when the terminal falls silent.
struct Row {
  std::vector<std::string> pieces;
  std::vector<Want> keys;
};

Row row(std::string bytes, std::vector<Want> keys) { return {{std::move(bytes)}, std::move(keys)}; }
Row timed(std::vector<std::string> pieces, std::vector<Want> keys) {
  return {std::move(pieces), std::move(keys)};
}

std::string escaped(const std::vector<std::string>& pieces) {
  std::string s;
  for (const std::string& piece : pieces) {
    if (!s.empty()) s += " <timeout> ";
    for (const char c : piece) {
      const auto b = static_cast<unsigned char>(c);
      if (b == 0x1B) {
        s += "ESC ";
      } else if (b < 0x20 || b >= 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X ", b);
        s += hex;
      } else {
        s += c;
      }
    }
  }
  return s;
}

std::string describe(const DecodedKey& k) {
  static constexpr std::array<const char*, static_cast<std::size_t>(KeyRole::Count)> kRoles = {
      "Ordinary",   "Break",       "Pause",     "PrintScreen", "LockKey",
      "KittyReply", "DeviceReply", "ModeReply", "StatusReply"};
  return std::string(kRoles[static_cast<std::size_t>(k.role)]) + "{" +
         std::to_string(k.word.character) + "," + std::to_string(k.word.scan) +
         (k.alt ? ",alt}" : "}");
}

bool matches(const std::vector<DecodedKey>& got, const std::vector<Want>& want) {
  if (got.size() != want.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i) {
    DecodedKey w = want[i].key;
    if (want[i].anyScan && w.word.character != 0) w.word.scan = got[i].word.scan;
    if (!(got[i] == w)) return false;
  }
  return true;
}

std::string describe(const std::vector<DecodedKey>& keys) {
  std::string s;
  for (const DecodedKey& k : keys) s += describe(k) + " ";
  return s;
}

std::string describe(const std::vector<Want>& keys) {
  std::string s;
  for (const Want& w : keys) s += (w.anyScan ? "(any scan) " : "") + describe(w.key) + " ";
  return s;
}

std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Feeds each piece cut where `cuts` says (a sorted list of offsets), then times out.
std::vector<DecodedKey> decode(const Row& r,
                               const std::function<std::vector<std::size_t>(std::size_t)>& cuts) {
  KeyDecoder decoder;
  std::vector<DecodedKey> out;
  for (const std::string& piece : r.pieces) {
    std::size_t from = 0;
    std::vector<std::size_t> at = cuts(piece.size());
    at.push_back(piece.size());
    for (const std::size_t to : at) {
      decoder.feed(bytesOf(std::string_view(piece).substr(from, to - from)), out);
      EXPECT_LE(decoder.heldBytes(), KeyDecoder::kMaxHeld);
      from = to;
    }
    decoder.timeout(out);
    EXPECT_FALSE(decoder.pending());
  }
  return out;
}

// The F keys and the cursor block in xterm's encodings, plain and with the modifier parameter.
struct ExtendedRow {
  const char* plain;
  const char* modifiedPrefix;  // then the modifier parameter, then `final`
  const char* final;
  std::array<std::uint8_t, 4> scans;  // plain, Shift, Ctrl, Alt; 0: dropped
};

// clang-format off
const std::vector<ExtendedRow> kExtendedRows = {
    {"\033OP", "\033[1;", "P", {59, 84, 94, 104}},      {"\033OQ", "\033[1;", "Q", {60, 85, 95, 105}},
    {"\033OR", "\033[1;", "R", {61, 86, 96, 106}},      {"\033OS", "\033[1;", "S", {62, 87, 97, 107}},
    {"\033[15~", "\033[15;", "~", {63, 88, 98, 108}},   {"\033[17~", "\033[17;", "~", {64, 89, 99, 109}},
    {"\033[18~", "\033[18;", "~", {65, 90, 100, 110}},  {"\033[19~", "\033[19;", "~", {66, 91, 101, 111}},
    {"\033[20~", "\033[20;", "~", {67, 92, 102, 112}},  {"\033[21~", "\033[21;", "~", {68, 93, 103, 113}},
    {"\033[23~", "\033[23;", "~", {133, 135, 137, 139}}, {"\033[24~", "\033[24;", "~", {134, 136, 138, 140}},
    {"\033[H", "\033[1;", "H", {71, 71, 119, 0}},       {"\033[A", "\033[1;", "A", {72, 72, 0, 0}},
    {"\033[5~", "\033[5;", "~", {73, 73, 132, 0}},      {"\033[D", "\033[1;", "D", {75, 75, 115, 0}},
    {"\033[C", "\033[1;", "C", {77, 77, 116, 0}},       {"\033[F", "\033[1;", "F", {79, 79, 117, 0}},
    {"\033[B", "\033[1;", "B", {80, 80, 0, 0}},         {"\033[6~", "\033[6;", "~", {81, 81, 118, 0}},
    {"\033[2~", "\033[2;", "~", {82, 82, 0, 0}},        {"\033[3~", "\033[3;", "~", {83, 83, 0, 0}},
};
// clang-format on

// Modifier parameters and the column of the one modifier the PC reports for them.
const std::vector<std::pair<int, int>> kModifierColumns = {
    {2, 1},    // Shift
    {3, 3},    // Alt
    {4, 3},    // Alt+Shift: Alt
    {5, 2},    // Ctrl
    {6, 2},    // Ctrl+Shift: Ctrl
    {7, 3},    // Ctrl+Alt: Alt
    {8, 3},    // all three: Alt
    {9, 0},    // Super: the PC has none
    {69, 2},   // Ctrl with CapsLock on
    {133, 2},  // Ctrl with NumLock on
};

std::vector<Row> extendedRows() {
  std::vector<Row> rows;
  auto key = [](std::uint8_t scan) {
    return scan == 0 ? std::vector<Want>{ch('x')} : std::vector<Want>{ext(scan), ch('x')};
  };
  for (const ExtendedRow& e : kExtendedRows) {
    rows.push_back(row(e.plain + "x"s, key(e.scans[0])));
    for (const auto& [parameter, column] : kModifierColumns)
      rows.push_back(
          row(e.modifiedPrefix + std::to_string(parameter) + e.final + "x", key(e.scans[column])));
  }
  return rows;
}

// Ctrl+letter, Alt+letter and Alt+digit as the bytes and as kitty reports.
std::vector<Row> letterRows() {
  std::vector<Row> rows;
  for (std::uint8_t c = 1; c <= 26; ++c) {
    rows.push_back(row(std::string(1, static_cast<char>(c)), {ch(c)}));
    rows.push_back(row("\033[" + std::to_string(96 + c) + ";5u", {ch(c)}));
  }
  const std::vector<std::pair<std::string, std::uint8_t>> altRows = {
      {"qwertyuiop", 16},  {"asdfghjkl", 30}, {"zxcvbnm", 44},
      {"1234567890", 120}, {"-", 130},        {"=", 131}};
  for (const auto& [keys, first] : altRows) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const char c = keys[i];
      const auto scan = static_cast<std::uint8_t>(first + i);
      rows.push_back(row("\033"s + c, {ext(scan)}));
      rows.push_back(row("\033[" + std::to_string(c) + ";3u", {ext(scan)}));
      if (c >= 'a' && c <= 'z')
        rows.push_back(row("\033"s + static_cast<char>(c - 32), {ext(scan)}));
    }
  }
  for (std::uint8_t c = 32; c < 127; ++c)
    rows.push_back(row(std::string(1, static_cast<char>(c)), {ch(c)}));
  return rows;
}

std::vector<Row> tableRows() {
  // clang-format off
  std::vector<Row> rows = {
      // Characters and control bytes.
      row("a", {ch('a', 0x1E)}), row("A", {ch('A', 0x1E)}), row(" ", {ch(' ', 0x39)}), row("/", {ch('/', 0x35)}),
      row("\x7f", {ch(8, 0x0E)}), row("\b", {ch(8, 0x0E)}), row("\t", {ch(9, 0x0F)}), row("\r", {ch(13, 0x1C)}),
      row("\n", {ch(10)}), row("\0"s, {ext(3)}), row("\x1f", {ch(31)}),
      // The console control keys, and with Alt.
      row("\x1c", {brk()}), row("\x1d", {pause()}), row("\x1e", {prtsc()}),
      row("\033\x1c", {brk(true)}), row("\033\x1d", {pause(true)}), row("\033\x1e", {prtsc(true)}),
      // UTF-8: characters of code page 437 as their byte there, others dropped.
      row("é", {ch(130)}), row("£", {ch(156)}), row("░", {ch(176)}), row("☺", {ch(1)}), row("⌂", {ch(127)}),
      row("\u00a0", {ch(255)}), row("€x", {ch('x')}), row("😀x", {ch('x')}),
      row("αx", {ch('x')}), row("≡x", {ch('x')}), row("²x", {ch('x')}),  // bytes the poll would drop
      // Invalid UTF-8 is dropped without eating the byte that broke it.
      row("\x80x", {ch('x')}), row("\xC3x", {ch('x')}), row("\xE2\x96x", {ch('x')}),
      row("\xF0\x9F\x98x", {ch('x')}), row("\xC3\xC3\xA9", {ch(130)}), row("\xC3\033[A", {ext(72)}),
      row("\xC0\x80x", {ch('x')}), row("\xE0\x80\x80x", {ch('x')}), row("\xED\xA0\x80x", {ch('x')}),
      row("\xF4\x90\x80\x80x", {ch('x')}), row("\xFFx", {ch('x')}), row("\xF8\x88\x80\x80\x80x", {ch('x')}),
      timed({"\xC3", "\xA9x"}, {ch('x')}),
      // ESC: alone only after the timeout; ESC ESC; ESC and a key is Alt with the key.
      timed({"\033"}, {kEscKey}), row("\033\033", {kEscKey, kEscKey}), row("\033\033[A", {kEscKey, ext(72)}),
      timed({"\033", "a"}, {kEscKey, ch('a')}), timed({"\033", "\033"}, {kEscKey, kEscKey}),
      timed({"\033O"}, {ext(24)}), row("\033O\r", {ext(24), ch(13)}), row("\033O\033", {ext(24), kEscKey}),
      row("\033\r", {}), row("\033\t", {}), row("\033\x7f", {}), row("\033,", {}), row("\033é", {}),
      row("\033\x03", {}), row("\033\x01", {}), row("\033\0"s, {}), row("\033\xC3x", {ch('x')}),
      // A sequence cut off by the timeout is dropped; what follows is a key of its own.
      timed({"\033[1;5", "A"}, {ch('A')}), timed({"\033[", "["}, {ch('[')}),
      // The Linux console, tmux and screen.
      row("\033[[A", {ext(59)}), row("\033[[B", {ext(60)}), row("\033[[C", {ext(61)}), row("\033[[D", {ext(62)}),
      row("\033[[E", {ext(63)}), row("\033[[Fx", {ch('x')}), row("\033[[\r", {ch(13)}),
      row("\033[1~", {ext(71)}), row("\033[4~", {ext(79)}),
      // rxvt and the Linux console's shifted F keys; 23~ and 24~ are F11 and F12 as in xterm.
      row("\033[11~", {ext(59)}), row("\033[12~", {ext(60)}), row("\033[13~", {ext(61)}), row("\033[14~", {ext(62)}),
      row("\033[25~", {ext(86)}), row("\033[26~", {ext(87)}), row("\033[28~", {ext(88)}), row("\033[29~", {ext(89)}),
      row("\033[31~", {ext(90)}), row("\033[34~", {ext(93)}), row("\033[23$", {ext(135)}), row("\033[24$", {ext(136)}),
      row("\033[11^", {ext(94)}), row("\033[24^", {ext(138)}), row("\033[23@", {ext(137)}), row("\033[25^", {ext(96)}),
      row("\033[7~", {ext(71)}), row("\033[8~", {ext(79)}), row("\033[7$", {ext(71)}), row("\033[2$", {ext(82)}),
      row("\033[3$", {ext(83)}), row("\033[5^", {ext(132)}), row("\033[6^", {ext(118)}), row("\033[7^", {ext(119)}),
      row("\033[8^", {ext(117)}), row("\033[2^x", {ch('x')}), row("\033[3@x", {ch('x')}),
      row("\033[a", {ext(72)}), row("\033[b", {ext(80)}), row("\033[c", {ext(77)}), row("\033[d", {ext(75)}),
      row("\033Oc", {ext(116)}), row("\033Od", {ext(115)}), row("\033Oax", {ch('x')}), row("\033Obx", {ch('x')}),
      // xterm's application mode, old modifier form and keypad; Shift+Tab.
      row("\033OA", {ext(72)}), row("\033OB", {ext(80)}), row("\033OC", {ext(77)}), row("\033OD", {ext(75)}),
      row("\033OH", {ext(71)}), row("\033OF", {ext(79)}), row("\033O2P", {ext(84)}), row("\033O5C", {ext(116)}),
      row("\033O1;3S", {ext(107)}), row("\033OM", {ch(13)}), row("\033Oj", {ch('*')}), row("\033Ok", {ch('+')}),
      row("\033Op", {ch('0')}), row("\033Oy", {ch('9')}), row("\033OX", {ch('=')}), row("\033OEx", {ch('x')}),
      row("\033[Z", {ext(15)}), row("\033[1;2Z", {ext(15)}), row("\033[1;5Zx", {ch('x')}),
      // Kitty's event types: releases dropped, repeats kept.
      row("\033[1;1:3Ax", {ch('x')}), row("\033[1;1:2A", {ext(72)}), row("\033[15;5:3~x", {ch('x')}),
      row("\033[15;5:1~", {ext(98)}), row("\033[1;1:4Ax", {ch('x')}),
      // Kitty CSI u: the keys with legacy bytes of their own.
      row("\033[27u", {kEscKey}), row("\033[27;2u", {kEscKey}), row("\033[27;3u", {}),
      row("\033[13u", {ch(13, 0x1C)}), row("\033[13;2u", {ch(13)}), row("\033[13;5u", {ch(10)}), row("\033[13;3u", {}),
      row("\033[9u", {ch(9, 0x0F)}), row("\033[9;2u", {ext(15)}), row("\033[9;5u", {}), row("\033[9;3u", {}),
      row("\033[127u", {ch(8, 0x0E)}), row("\033[127;5u", {ch(127)}), row("\033[127;3u", {}),
      // Kitty CSI u: Ctrl and the lock bits, text keys, Alt.
      row("\033[99;5u", {ch(3)}), row("\033[99;69u", {ch(3)}), row("\033[99;133u", {ch(3)}), row("\033[99;197u", {ch(3)}),
      row("\033[99;6u", {ch(3)}), row("\033[99;13u", {ch(3)}), row("\033[99;7u", {}), row("\033[99;5:2u", {ch(3)}),
      row("\033[99;5:3u", {}), row("\033[32;5u", {ext(3)}), row("\033[50;5u", {ext(3)}), row("\033[91;5u", {kEscKey}),
      row("\033[49;5u", {}), row("\033[49;7u", {}),
      row("\033[97u", {ch('a')}), row("\033[97;2u", {ch('A')}), row("\033[97:65;2u", {ch('A')}), row("\033[49;2u", {ch('!')}),
      row("\033[49:33;2u", {ch('!')}), row("\033[97;65u", {ch('A')}), row("\033[97;66u", {ch('a')}),
      row("\033[97;9u", {ch('a')}), row("\033[233u", {ch(130)}), row("\033[233;3u", {}), row("\033[49;4u", {ext(120)}),
      row("\033[97;4u", {ext(30)}), row("\033[97;33u", {ext(30)}), row("\033[97;1;97u", {ch('a')}),
      // Kitty's control keys and lock keys.
      row("\033[92;5u", {brk()}), row("\033[92;7u", {brk(true)}), row("\033[93;5u", {pause()}),
      row("\033[93;7u", {pause(true)}), row("\033[54;6u", {prtsc()}), row("\033[94;5u", {prtsc()}),
      row("\033[57362;5u", {brk()}), row("\033[57362;7u", {brk(true)}), row("\033[57359;5u", {brk()}),
      row("\033[57359;7u", {brk(true)}), row("\033[57360;5u", {pause()}), row("\033[57360;7u", {pause(true)}),
      row("\033[57361;5u", {prtsc()}), row("\033[57361;7u", {prtsc(true)}), row("\033[57358u", {lockKey()}),
      row("\033[57358;5u", {lockKey()}), row("\033[57359u", {lockKey()}), row("\033[57360u", {lockKey()}),
      row("\033[57361u", {}), row("\033[57362u", {}), row("\033[57362;5:3u", {}),
      // Kitty's other functional keys: the keypad as the keys it stands for; the rest dropped.
      row("\033[57399u", {ch('0')}), row("\033[57408u", {ch('9')}), row("\033[57411u", {ch('*')}),
      row("\033[57414u", {ch(13)}), row("\033[57417;5u", {ext(115)}), row("\033[57419;5u", {}),
      row("\033[57426u", {ext(83)}), row("\033[57427u", {}), row("\033[57399;5u", {}),
      row("\033[57441u", {}), row("\033[57376u", {}), row("\033[57428u", {}),
      // Kitty's and xterm's ~ forms.
      row("\033[5;5~", {ext(132)}), row("\033[6;5~", {ext(118)}), row("\033[3;3~", {}), row("\033[13;2~", {ext(86)}),
      row("\033[27;5;99~", {ch(3)}), row("\033[27;3;97~", {ext(30)}), row("\033[27;5;92~", {brk()}),
      // Numbers out of range.
      row("\033[0ux", {ch('x')}), row("\033[1114112ux", {ch('x')}), row("\033[99999999999999999999ux", {ch('x')}),
      row("\033[97;257ux", {ch('x')}), row("\033[1;99999999999Px", {ch('x')}),
      // The terminal's answers.
      row("\033[?1u", {kittyReply()}), row("\033[?u", {kittyReply()}), row("\033[?31u", {kittyReply()}),
      row("\033[?62;22c", {deviceReply()}), row("\033[?1;2c", {deviceReply()}),
      row("\033[?64;1;2;6;9;15;16;17;18;21;22;28c", {deviceReply()}), row("\033[>1;10;0cx", {ch('x')}),
      row("\033[?1;2$yx", {modeReply(1, 2), ch('x')}), row("\033[?25;0$y", {modeReply(25, 0)}),
      row("\033[0nx", {statusReply(), ch('x')}), row("\033[3nx", {ch('x')}), row("\033[0;1nx", {ch('x')}),
      // Unknown sequences dropped whole.
      row("\033[200~x", {ch('x')}), row("\033[99~x", {ch('x')}), row("\033[1;5Xx", {ch('x')}), row("\033[?25hx", {ch('x')}),
      row("\033[2Ax", {ch('x')}), row("\033[1;2;3Ax", {ch('x')}), row("\033[1 qx", {ch('x')}), row("\033[1;2$yx", {ch('x')}),
      row("\033[<0;10;20Mx", {ch('x')}), row("\033[Ix", {ch('x')}), row("\033[Ex", {ch('x')}), row("\033[Gx", {ch('x')}),
      row("\033O~x", {ch('x')}), row("\033[=1ux", {ch('x')}), row("\033[1;1;1;1;1Ax", {ch('x')}), row("\033[1:2Ax", {ch('x')}),
      row("\033[1?Ax", {ch('x')}), row("\033[15;5;1~x", {ch('x')}), row("\033O1;2;3Px", {ch('x')}),
      // A sequence broken off by a byte that cannot belong to it: that byte starts afresh.
      row("\033[1\033[A", {ext(72)}), row("\033[1;\r", {ch(13)}), row("\033[1é", {ch(130)}),
      row("\033O1\033OP", {ext(59)}), row("\033[\x01", {ch(1)}),
      // Over-long sequences are dropped up to their final byte, or up to a byte that breaks them.
      row("\033[" + std::string(200, '1') + "Ax", {ch('x')}),
      row("\033[?" + std::string(300, ';') + "cx", {ch('x')}),
      row("\033O" + std::string(100, '2') + "Px", {ch('x')}),
      row("\033[" + std::string(100, '1') + "\033[A", {ext(72)}),
      row("\033[" + std::string(100, '1') + "\r", {ch(13)}),
      timed({"\033[" + std::string(100, '1'), "Ax"}, {ch('A'), ch('x')}),
  };
  // clang-format on
  for (std::vector<Row> more : {extendedRows(), letterRows()})
    rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

void expectAll(const std::function<std::vector<std::size_t>(std::size_t)>& cuts) {
  for (const Row& r : tableRows()) {
    const std::vector<DecodedKey> got = decode(r, cuts);
    EXPECT_TRUE(matches(got, r.keys))
        << escaped(r.pieces) << "\n  got:  " << describe(got) << "\n  want: " << describe(r.keys);
  }
}

TEST(KeyDecoderTest, DecodesTheTableFedWhole) {
  expectAll([](std::size_t) { return std::vector<std::size_t>{}; });
}

TEST(KeyDecoderTest, DecodesTheTableFedOneByteAtATime) {
  expectAll([](std::size_t size) {
    std::vector<std::size_t> at;
    for (std::size_t i = 1; i < size; ++i) at.push_back(i);
    return at;
  });
}

TEST(KeyDecoderTest, DecodesTheTableFedInRandomPieces) {
  std::mt19937 random(20260101);
  for (int round = 0; round < 8; ++round) {
    expectAll([&random](std::size_t size) {
      std::vector<std::size_t> at;
      for (std::size_t i = 1; i < size; ++i)
        if (random() % 3 == 0) at.push_back(i);
      return at;
    });
  }
}

// What is out before any timeout, and how long the reader is asked to wait for the rest.
struct WaitRow {
  std::string bytes;
  std::vector<Want> keys;
  std::chrono::milliseconds wait;
};

TEST(KeyDecoderTest, WaitsOnlyWhileBytesAreHeld) {
  using std::chrono::milliseconds;
  static_assert(KeyDecoder::kEscapeTimeout <= milliseconds{50});
  static_assert(KeyDecoder::kSequenceTimeout >= KeyDecoder::kEscapeTimeout);
  const milliseconds none{0};
  const std::vector<WaitRow> rows = {
      {"", {}, none},
      {"a", {ch('a')}, none},
      {"\033", {}, KeyDecoder::kEscapeTimeout},
      {"\033\033", {kEscKey}, KeyDecoder::kEscapeTimeout},
      {"\033[27u", {kEscKey}, none},
      {"\033[", {}, KeyDecoder::kSequenceTimeout},
      {"\033[1;5", {}, KeyDecoder::kSequenceTimeout},
      {"\033O", {}, KeyDecoder::kSequenceTimeout},
      {"\033[[", {}, KeyDecoder::kSequenceTimeout},
      {"\xE2\x96", {}, KeyDecoder::kSequenceTimeout},
      {"\033\xC3", {}, KeyDecoder::kSequenceTimeout},
      {"\033[A", {ext(72)}, none},
      {"\033[" + std::string(100, '1'), {}, KeyDecoder::kSequenceTimeout},  // skipping the rest
  };
  for (const WaitRow& r : rows) {
    KeyDecoder decoder;
    std::vector<DecodedKey> out;
    decoder.feed(bytesOf(r.bytes), out);
    const std::vector<std::string> pieces = {r.bytes};
    EXPECT_TRUE(matches(out, r.keys)) << escaped(pieces) << "\n  got: " << describe(out);
    EXPECT_EQ(decoder.wait(), r.wait) << escaped(pieces);
    EXPECT_EQ(decoder.pending(), r.wait != none) << escaped(pieces);
  }
}

}  // namespace
}  // namespace terminal
