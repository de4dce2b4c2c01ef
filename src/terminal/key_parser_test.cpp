#include "terminal/key_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace terminal {
namespace {

using namespace std::string_literals;

// A piece as text: its kind, "+esc" when escaped, the byte or character in hex, and for
// sequences the marker, the parameters with their parts, "malformed", and the final byte.
std::string describe(const KeyToken& t) {
  char hex[16];
  static constexpr const char* kKinds[] = {"Byte", "Char", "Csi", "Ss3", "LinuxCsi"};
  std::string s = kKinds[static_cast<int>(t.kind)];
  if (t.escaped) s += "+esc";
  if (t.kind == KeyToken::Kind::Character) {
    std::snprintf(hex, sizeof hex, " %X", static_cast<unsigned>(t.character));
    return s + hex;
  }
  if (t.kind == KeyToken::Kind::Byte) {
    std::snprintf(hex, sizeof hex, " %02X", t.byte);
    return s + hex;
  }
  const KeyParameters& p = *t.parameters;
  if (p.marker != 0) s += " "s + p.marker;
  for (std::size_t i = 0; i < p.count; ++i) {
    s += i == 0 ? " " : ";";
    s += std::to_string(p.values[i][0]);
    for (std::size_t part = 1; part < KeyParameters::kMaxParts && p.values[i][part] != 0; ++part)
      s += ":" + std::to_string(p.values[i][part]);
  }
  if (p.malformed) s += " malformed";
  return s + " " + static_cast<char>(t.byte);
}

void collect(const KeyToken& token, void* pieces) {
  static_cast<std::vector<std::string>*>(pieces)->push_back(describe(token));
}

struct Case {
  std::string bytes;  // fed whole, then the input falls silent
  std::vector<std::string> pieces;
};

// The framing alone, where the keys would hide it: a sequence whose key is dropped still has to
// end at the right byte, with the right parameters.
TEST(KeyParserTest, FramesBytesCharactersAndSequences) {
  const std::string longest(61, '1');  // with ESC [ and the final byte: kMaxHeld bytes
  const std::vector<Case> cases = {
      {"a\x1b"
       "a\x1b\x1b",
       {"Byte 61", "Byte+esc 61", "Byte 1B", "Byte 1B"}},
      {"\x1bO", {"Byte+esc 4F"}},
      {"\x1bO\r", {"Byte+esc 4F", "Byte 0D"}},
      {"\xc3\xa9\x1b\xf0\x9f\x98\x80", {"Char E9", "Char+esc 1F600"}},
      {"\x1b\xc3x\xe0\x80x\xff", {"Byte 78", "Byte 78"}},
      {"\x1b[?1;2:3c", {"Csi ? 1;2:3 c"}},
      {"\x1b[;5u\x1b[u", {"Csi 0;5 u", "Csi u"}},
      {"\x1b[1;99999999999P", {"Csi 1;1114112 P"}},
      {"\x1b[1;2;3;4;5A", {"Csi 1;2;3;4 malformed A"}},
      {"\x1b[1:2:3:4A\x1b[1?A", {"Csi 1:2:3 malformed A", "Csi 1 malformed A"}},
      {"\x1b[1 q", {"Csi 1 malformed q"}},
      {"\x1b[23$\x1b[?1$y\x1b[$x", {"Csi 23 $", "Csi ? 1 malformed y", "Csi 0 malformed x"}},
      {"\x1b[[A\x1b[[1", {"LinuxCsi A", "Byte 31"}},
      {"\x1bO1;2P\x1bO1 ", {"Ss3 1;2 P", "Byte 20"}},
      {"\x1b[1\x1b[A", {"Csi A"}},
      {"\x1b[" + longest + "A", {"Csi 1114112 A"}},
      {"\x1b[" + longest + "1Ax", {"Byte 78"}},
      {"\x1b[" + longest + "1;;\rx", {"Byte 0D", "Byte 78"}},
  };
  for (const Case& c : cases) {
    KeyParser parser;
    std::vector<std::string> pieces;
    for (const char b : c.bytes) {
      parser.push(static_cast<std::uint8_t>(b), &collect, &pieces);
      ASSERT_LE(parser.heldBytes(), KeyParser::kMaxHeld);
    }
    parser.timeout(&collect, &pieces);
    EXPECT_FALSE(parser.pending());
    EXPECT_EQ(pieces, c.pieces) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace terminal
