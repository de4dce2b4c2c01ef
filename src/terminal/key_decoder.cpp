#include "terminal/key_decoder.h"

#include <array>
#include <optional>
#include <string_view>

#include "terminal/cp437.h"

namespace terminal {
namespace {

// The PC's extended keys that the terminals' function-key sequences stand for.
// clang-format off
enum class FunctionKey : std::uint8_t {
  F1, F2, F3, F4,                 // SS3 P-S, CSI 1;m P-S, CSI 11-14 ~, Linux CSI [ A-D
  F5, F6, F7, F8, F9, F10,        // CSI 15 ~, 17-21 ~ (Linux F5: CSI [ E)
  F11, F12,                       // CSI 23 ~, 24 ~
  Home, Up, PgUp, Left, Right,    // CSI H or 1 ~ or 7 ~, CSI A, CSI 5 ~, CSI D, CSI C
  End, Down, PgDn, Ins, Del,      // CSI F or 4 ~ or 8 ~, CSI B, CSI 6 ~, CSI 2 ~, CSI 3 ~
  Count
};
// clang-format on

// The one modifier that the PC reports for a key: the strongest one held.
enum class PcModifier : std::uint8_t {
  None,   // no modifier, or only ones the PC has no key for (Super, Hyper)
  Shift,  // Shift alone
  Ctrl,   // Ctrl, perhaps with Shift
  Alt,    // Alt (or Meta), perhaps with Ctrl and Shift
  Count
};

// Scan codes of an extended key by the modifier held; 0 where the PC has no such key.
using ExtendedScans = std::array<std::uint8_t, static_cast<std::size_t>(PcModifier::Count)>;

// clang-format off
constexpr std::array<ExtendedScans, static_cast<std::size_t>(FunctionKey::Count)> kExtendedScans = {{
    // plain, Shift, Ctrl, Alt
    {59, 84, 94, 104}, {60, 85, 95, 105}, {61, 86, 96, 106}, {62, 87, 97, 107},
    {63, 88, 98, 108}, {64, 89, 99, 109}, {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    // Shift with the cursor block gives the key alone.
    {71, 71, 119, 0}, {72, 72, 0, 0}, {73, 73, 132, 0}, {75, 75, 115, 0}, {77, 77, 116, 0},
    {79, 79, 117, 0}, {80, 80, 0, 0}, {81, 81, 118, 0}, {82, 82, 0, 0}, {83, 83, 0, 0},
}};
// clang-format on

struct Modifiers {
  bool shift = false;
  bool alt = false;  // Alt or Meta
  bool ctrl = false;
  bool capsLock = false;  // changes the case of letters only
};

PcModifier strongest(Modifiers m) {
  if (m.alt) return PcModifier::Alt;
  if (m.ctrl) return PcModifier::Ctrl;
  if (m.shift) return PcModifier::Shift;
  return PcModifier::None;
}

// The modifiers of an xterm or kitty modifier parameter (1 + bits; 0 or absent means 1); none for
// a value out of range. Super, Hyper and NumLock are left out: the PC has no use for them.
std::optional<Modifiers> modifiersOf(std::uint32_t value) {
  if (value == 0) value = 1;
  if (value > 256) return std::nullopt;
  const std::uint32_t bits = value - 1;
  return Modifiers{(bits & 1) != 0, (bits & (2 | 32)) != 0, (bits & 4) != 0, (bits & 64) != 0};
}

// A key for the keyboard buffer; an extended key has the character 0 and its scan code.
constexpr DecodedKey ordinary(std::uint8_t character, std::uint8_t scan) {
  return {{character, scan}, KeyRole::Ordinary, false};
}
constexpr DecodedKey extended(std::uint8_t scan) { return ordinary(0, scan); }
// A key of one of the other roles; Ctrl+PrtSc carries its buffer word.
constexpr DecodedKey control(KeyRole role, bool alt) {
  const KeyWord word = role == KeyRole::PrintScreen ? KeyWord{0, 114} : KeyWord{};
  return {word, role, alt};
}

constexpr DecodedKey kEscapeKey = ordinary(27, 0x01);

// An extended key with the modifier the PC reports for `m`; none where the PC has no such key.
std::optional<DecodedKey> functionKey(FunctionKey key, Modifiers m) {
  const std::uint8_t scan =
      kExtendedScans[static_cast<std::size_t>(key)][static_cast<std::size_t>(strongest(m))];
  if (scan == 0) return std::nullopt;
  return extended(scan);
}

// The US layout's main block, row by row, and the scan code of each row's first key.
constexpr std::array<std::string_view, 4> kRows = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                                   "\\zxcvbnm,./"};
constexpr std::array<std::string_view, 4> kShiftedRows = {"!@#$%^&*()_+", "QWERTYUIOP{}",
                                                          "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
constexpr std::array<std::uint8_t, 4> kRowScans = {0x02, 0x10, 0x1E, 0x2B};

// The scan code of the key that types `c` on a US keyboard; 0 when there is none.
std::uint8_t scanOf(char32_t c) {
  if (c == U' ') return 0x39;
  for (std::size_t row = 0; row < kRows.size(); ++row) {
    for (std::size_t i = 0; i < kRows[row].size(); ++i) {
      if (static_cast<char32_t>(kRows[row][i]) == c ||
          static_cast<char32_t>(kShiftedRows[row][i]) == c)
        return static_cast<std::uint8_t>(kRowScans[row] + i);
    }
  }
  return 0;
}

// What Shift makes of the unshifted key `c` on a US keyboard; `c` itself elsewhere.
char32_t shiftedOf(char32_t c) {
  if (c == 0 || c >= 0x80) return c;
  for (std::size_t row = 0; row < kRows.size(); ++row) {
    const std::size_t i = kRows[row].find(static_cast<char>(c));
    if (i != std::string_view::npos) return static_cast<char32_t>(kShiftedRows[row][i]);
  }
  return c;
}

bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// A typed character: ASCII 32-126 with its scan code, others by their code page 437 byte.
std::optional<DecodedKey> characterKey(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return ordinary(static_cast<std::uint8_t>(c), scanOf(c));
  if (c < 0xA0) return std::nullopt;  // control characters come as bytes or as kitty's own codes
  const std::optional<std::uint8_t> code = cp437FromUnicode(c);
  // The poll takes 224 and 240 with no scan code for a broken extended key, and drops 253.
  if (!code || *code == 224 || *code == 240 || *code == 253) return std::nullopt;
  return ordinary(*code, 0);
}

// A single byte below 128 other than a leading ESC: a character or a control key.
DecodedKey byteKey(std::uint8_t b) {
  switch (b) {
    case 0: return extended(3);  // Ctrl+2, Ctrl+Space
    case 8:
    case 127: return ordinary(8, 0x0E);  // Backspace
    case 9: return ordinary(9, 0x0F);
    case 10: return ordinary(10, 0x1C);  // Ctrl+Enter
    case 13: return ordinary(13, 0x1C);
    case 27: return kEscapeKey;
    case 28: return control(KeyRole::Break, false);
    case 29: return control(KeyRole::Pause, false);
    case 30: return control(KeyRole::PrintScreen, false);
    case 31: return ordinary(31, 0x0C);  // Ctrl+minus
    default: break;
  }
  if (b < 27) return ordinary(b, scanOf(static_cast<char32_t>('a' + b - 1)));  // Ctrl+letter
  return ordinary(b, scanOf(b));
}

// The same key with Alt held: Alt with a letter, a top-row digit, minus or equals, and the control
// keys; every other key with Alt is dropped.
std::optional<DecodedKey> withAlt(std::optional<DecodedKey> key) {
  if (!key) return std::nullopt;
  if (key->role != KeyRole::Ordinary) return control(key->role, true);
  const std::uint8_t c = key->word.character;
  if (isAsciiLetter(c)) return extended(scanOf(c));
  if ((c >= '0' && c <= '9') || c == '-' || c == '=')
    return extended(static_cast<std::uint8_t>(scanOf(c) + 0x76));  // Alt+1 120 ... Alt+= 131
  return std::nullopt;
}

// The byte that Ctrl with the key `c` types on a terminal without the kitty protocol.
std::optional<std::uint8_t> controlByte(char32_t c) {
  if (c >= U'a' && c <= U'z') return static_cast<std::uint8_t>(c - U'a' + 1);
  if (c >= U'A' && c <= U'Z') return static_cast<std::uint8_t>(c - U'A' + 1);
  switch (c) {
    case U'@':
    case U'2':
    case U' ': return 0;
    case U'[':
    case U'3': return 27;
    case U'\\':
    case U'4': return 28;
    case U']':
    case U'5': return 29;
    case U'^':
    case U'6': return 30;
    case U'_':
    case U'-':
    case U'7':
    case U'/': return 31;
    default: return std::nullopt;
  }
}

// A key of the main block reported by its Unicode code (kitty, xterm's modifyOtherKeys).
std::optional<DecodedKey> textKey(char32_t code, char32_t shiftedCode, Modifiers m) {
  if (m.ctrl) {
    const std::optional<std::uint8_t> b = controlByte(code);
    if (!b) return std::nullopt;
    const DecodedKey key = byteKey(*b);
    return m.alt ? withAlt(key) : key;
  }
  if (m.alt) return withAlt(characterKey(code));
  char32_t c = code;
  if (m.shift) c = shiftedCode != 0 ? shiftedCode : shiftedOf(code);
  if (m.capsLock && isAsciiLetter(c)) c ^= 0x20;
  return characterKey(c);
}

// ESC, Enter, Tab and Backspace reported with modifiers, as the PC gives them.
std::optional<DecodedKey> escapeKey(Modifiers m) {
  if (strongest(m) == PcModifier::Alt) return std::nullopt;
  return kEscapeKey;
}
std::optional<DecodedKey> enterKey(Modifiers m) {
  switch (strongest(m)) {
    case PcModifier::Alt: return std::nullopt;
    case PcModifier::Ctrl: return ordinary(10, 0x1C);
    default: return ordinary(13, 0x1C);
  }
}
std::optional<DecodedKey> tabKey(Modifiers m) {
  switch (strongest(m)) {
    case PcModifier::None: return ordinary(9, 0x0F);
    case PcModifier::Shift: return extended(15);
    default: return std::nullopt;
  }
}
std::optional<DecodedKey> backspaceKey(Modifiers m) {
  switch (strongest(m)) {
    case PcModifier::Alt: return std::nullopt;
    case PcModifier::Ctrl: return ordinary(127, 0x0E);
    default: return ordinary(8, 0x0E);
  }
}

// A key of the numeric keypad that types a character: only without Ctrl and Alt.
std::optional<DecodedKey> keypadCharacter(char c, Modifiers m) {
  if (m.ctrl || m.alt) return std::nullopt;
  return characterKey(static_cast<char32_t>(c));
}

// Kitty's codes for keys without a Unicode character of their own.
constexpr std::uint32_t kKittyCapsLock = 57358;
constexpr std::uint32_t kKittyScrollLock = 57359;
constexpr std::uint32_t kKittyNumLock = 57360;
constexpr std::uint32_t kKittyPrintScreen = 57361;
constexpr std::uint32_t kKittyPause = 57362;
constexpr std::uint32_t kKittyKeypadFirst = 57399;  // KP_0 ... KP_9, then the keypad's other keys
constexpr std::uint32_t kKittyKeypadLast = 57426;   // KP_DELETE
constexpr std::uint32_t kKittyFunctionalFirst = 0xE000;  // kitty's functional keys use the
constexpr std::uint32_t kKittyFunctionalEnd = 0xF900;    // private use area

// Kitty's keypad keys, KP_0 to KP_DELETE, as the keys they stand for.
std::optional<DecodedKey> kittyKeypadKey(std::uint32_t code, Modifiers m) {
  const std::uint32_t index = code - kKittyKeypadFirst;
  if (index < 10) return keypadCharacter(static_cast<char>('0' + index), m);
  constexpr std::string_view kCharacters = "./*-+\r=,";  // KP_DECIMAL ... KP_SEPARATOR
  if (index - 10 < kCharacters.size()) {
    const char c = kCharacters[index - 10];
    return c == '\r' ? enterKey(m) : keypadCharacter(c, m);
  }
  constexpr std::array<FunctionKey, 10> kCursor = {
      // KP_LEFT ... KP_DELETE
      FunctionKey::Left, FunctionKey::Right, FunctionKey::Up,  FunctionKey::Down, FunctionKey::PgUp,
      FunctionKey::PgDn, FunctionKey::Home,  FunctionKey::End, FunctionKey::Ins,  FunctionKey::Del};
  return functionKey(kCursor[index - 10 - kCharacters.size()], m);
}

// A kitty CSI code u report, or xterm's CSI 27;m;code ~.
std::optional<DecodedKey> kittyKey(std::uint32_t code, std::uint32_t shiftedCode, Modifiers m) {
  switch (code) {
    case 27: return escapeKey(m);
    case 13: return enterKey(m);
    case 9: return tabKey(m);
    case 8:
    case 127: return backspaceKey(m);
    case kKittyCapsLock: return control(KeyRole::LockKey, false);
    case kKittyScrollLock:
      return m.ctrl ? control(KeyRole::Break, m.alt) : control(KeyRole::LockKey, false);
    case kKittyNumLock:
      return m.ctrl ? control(KeyRole::Pause, m.alt) : control(KeyRole::LockKey, false);
    case kKittyPrintScreen:
      if (!m.ctrl) return std::nullopt;
      return control(KeyRole::PrintScreen, m.alt);
    case kKittyPause:
      if (!m.ctrl) return std::nullopt;
      return control(KeyRole::Break, m.alt);
    default: break;
  }
  if (code >= kKittyKeypadFirst && code <= kKittyKeypadLast) return kittyKeypadKey(code, m);
  // The other functional keys type nothing: F13-F35, the media keys, the modifiers alone.
  if (code >= kKittyFunctionalFirst && code < kKittyFunctionalEnd) return std::nullopt;
  if (code == 0 || code >= 0x110000 || shiftedCode >= 0x110000) return std::nullopt;
  return textKey(code, shiftedCode, m);
}

// ---- Sequences: CSI, SS3 and the Linux console's own ----

// The modifiers of a sequence whose parameter `i` holds them (with kitty's event type after ':');
// none for a key release, an unknown event type or a value out of range.
std::optional<Modifiers> pressModifiers(const KeyParameters& p, std::size_t i) {
  const std::uint32_t event = p.at(i, 1);
  if (event > 2) return std::nullopt;  // 3: release
  return modifiersOf(p.at(i));
}

struct TildeKey {
  std::uint8_t number;
  FunctionKey key;
  bool shifted;  // rxvt and the Linux console send Shift+F3-F10 as keys of their own
};

constexpr std::array<TildeKey, 28> kTildeKeys = {{
    {1, FunctionKey::Home, false}, {2, FunctionKey::Ins, false},  {3, FunctionKey::Del, false},
    {4, FunctionKey::End, false},  {5, FunctionKey::PgUp, false}, {6, FunctionKey::PgDn, false},
    {7, FunctionKey::Home, false}, {8, FunctionKey::End, false},  {11, FunctionKey::F1, false},
    {12, FunctionKey::F2, false},  {13, FunctionKey::F3, false},  {14, FunctionKey::F4, false},
    {15, FunctionKey::F5, false},  {17, FunctionKey::F6, false},  {18, FunctionKey::F7, false},
    {19, FunctionKey::F8, false},  {20, FunctionKey::F9, false},  {21, FunctionKey::F10, false},
    {23, FunctionKey::F11, false}, {24, FunctionKey::F12, false}, {25, FunctionKey::F3, true},
    {26, FunctionKey::F4, true},   {28, FunctionKey::F5, true},   {29, FunctionKey::F6, true},
    {31, FunctionKey::F7, true},   {32, FunctionKey::F8, true},   {33, FunctionKey::F9, true},
    {34, FunctionKey::F10, true},
}};

// CSI number ~ (and rxvt's $ ^ @ forms): the cursor block and F1-F12.
std::optional<DecodedKey> tildeKey(std::uint32_t number, Modifiers m) {
  for (const TildeKey& t : kTildeKeys) {
    if (t.number != number) continue;
    m.shift = m.shift || t.shifted;
    return functionKey(t.key, m);
  }
  return std::nullopt;
}

// CSI or SS3 with a letter: the cursor keys, F1-F4, Shift+Tab and the keypad in application mode.
std::optional<DecodedKey> letterKey(char final, Modifiers m, bool ss3) {
  switch (final) {
    case 'A': return functionKey(FunctionKey::Up, m);
    case 'B': return functionKey(FunctionKey::Down, m);
    case 'C': return functionKey(FunctionKey::Right, m);
    case 'D': return functionKey(FunctionKey::Left, m);
    case 'H': return functionKey(FunctionKey::Home, m);
    case 'F': return functionKey(FunctionKey::End, m);
    case 'P': return functionKey(FunctionKey::F1, m);
    case 'Q': return functionKey(FunctionKey::F2, m);
    case 'R': return functionKey(FunctionKey::F3, m);
    case 'S': return functionKey(FunctionKey::F4, m);
    case 'Z': m.shift = true; return tabKey(m);
    default: break;
  }
  // rxvt: CSI a-d are Shift with an arrow, SS3 a-d Ctrl with one.
  constexpr std::string_view kRxvtArrows = "abcd";
  constexpr std::array<FunctionKey, 4> kArrows = {FunctionKey::Up, FunctionKey::Down,
                                                  FunctionKey::Right, FunctionKey::Left};
  if (const std::size_t i = kRxvtArrows.find(final); i != std::string_view::npos) {
    (ss3 ? m.ctrl : m.shift) = true;
    return functionKey(kArrows[i], m);
  }
  if (!ss3) return std::nullopt;
  if (final == 'M') return enterKey(m);
  if (final == 'X') return keypadCharacter('=', m);
  constexpr std::string_view kKeypad = "*+,-./0123456789";  // SS3 j ... SS3 y
  if (final >= 'j' && final <= 'y')
    return keypadCharacter(kKeypad[static_cast<std::size_t>(final - 'j')], m);
  return std::nullopt;
}

// A complete CSI sequence with parameters `p` and final byte `final`.
std::optional<DecodedKey> csiKey(const KeyParameters& p, char final) {
  if (p.marker == '?') {
    if (final == 'u') return control(KeyRole::KittyReply, false);
    if (final == 'c') return control(KeyRole::DeviceReply, false);
    if (final == 'y' && p.count == 2 && p.at(0) <= 0xFFFF && p.at(1) <= 4) {
      DecodedKey reply = control(KeyRole::ModeReply, false);
      reply.mode = static_cast<std::uint16_t>(p.at(0));
      reply.modeSetting = static_cast<std::uint8_t>(p.at(1));
      return reply;
    }
    return std::nullopt;
  }
  if (p.marker != 0 || p.malformed) return std::nullopt;
  switch (final) {
    case 'n':  // the terminal's status: no key ends so
      if (p.count == 1 && p.plain() && p.at(0) == 0) return control(KeyRole::StatusReply, false);
      return std::nullopt;
    case 'u': {  // kitty: code[:shifted[:base]] [; modifiers[:event] [; text]] u
      if (p.count > 3) return std::nullopt;
      const std::optional<Modifiers> m = pressModifiers(p, 1);
      if (!m) return std::nullopt;
      return kittyKey(p.at(0), p.at(0, 1), *m);
    }
    case '~': {
      if (p.count == 0 || p.count > 3 || p.at(0, 1) != 0) return std::nullopt;
      const std::optional<Modifiers> m = pressModifiers(p, 1);
      if (!m) return std::nullopt;
      if (p.at(0) == 27 && p.count == 3) return kittyKey(p.at(2), 0, *m);  // xterm modifyOtherKeys
      if (p.count > 2) return std::nullopt;
      return tildeKey(p.at(0), *m);
    }
    case '$':  // rxvt: Shift, Ctrl, Ctrl+Shift
    case '^':
    case '@': {
      if (p.count != 1 || !p.plain()) return std::nullopt;
      return tildeKey(p.at(0), Modifiers{final != '^', false, final != '$', false});
    }
    default: break;
  }
  // Letter forms: no parameters, or 1;modifiers.
  if (p.count > 2 || (p.at(0) != 0 && p.at(0) != 1) || p.at(0, 1) != 0) return std::nullopt;
  const std::optional<Modifiers> m = pressModifiers(p, 1);
  if (!m) return std::nullopt;
  return letterKey(final, *m, false);
}

// A complete SS3 sequence.
std::optional<DecodedKey> ss3Key(const KeyParameters& p, char final) {
  if (p.marker != 0 || p.malformed || p.count > 2 || !p.plain()) return std::nullopt;
  // Old xterms put the modifier alone (SS3 2 P), newer ones after a 1 (SS3 1;2 P).
  const std::optional<Modifiers> m = modifiersOf(p.count == 2 ? p.at(1) : p.at(0));
  if (!m) return std::nullopt;
  return letterKey(final, *m, true);
}

// The Linux console's ESC [ [ letter: F1-F5.
std::optional<DecodedKey> linuxKey(char final) {
  constexpr std::array<FunctionKey, 5> kLinux = {FunctionKey::F1, FunctionKey::F2, FunctionKey::F3,
                                                 FunctionKey::F4, FunctionKey::F5};
  if (final < 'A' || final > 'E') return std::nullopt;
  return functionKey(kLinux[static_cast<std::size_t>(final - 'A')], {});
}

// ---- The pieces of the input as keys ----

// The key a framed piece stands for; none when the PC has no such key. A byte or character
// after an ESC is that key with Alt, as terminals send Alt.
std::optional<DecodedKey> keyOf(const KeyToken& token) {
  switch (token.kind) {
    case KeyToken::Kind::Byte:
      return token.escaped ? withAlt(byteKey(token.byte)) : byteKey(token.byte);
    case KeyToken::Kind::Character:
      return token.escaped ? withAlt(characterKey(token.character)) : characterKey(token.character);
    case KeyToken::Kind::Csi: return csiKey(*token.parameters, static_cast<char>(token.byte));
    case KeyToken::Kind::Ss3: return ss3Key(*token.parameters, static_cast<char>(token.byte));
    case KeyToken::Kind::LinuxCsi: return linuxKey(static_cast<char>(token.byte));
  }
  return std::nullopt;
}

// The parser's sink: appends the key of each piece to the vector in `keys`.
void appendKey(const KeyToken& token, void* keys) {
  if (const std::optional<DecodedKey> key = keyOf(token))
    static_cast<std::vector<DecodedKey>*>(keys)->push_back(*key);
}

}  // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, std::vector<DecodedKey>& out) {
  for (const std::uint8_t b : bytes) parser_.push(b, &appendKey, &out);
}

void KeyDecoder::timeout(std::vector<DecodedKey>& out) { parser_.timeout(&appendKey, &out); }

std::chrono::milliseconds KeyDecoder::wait() const {
  if (parser_.loneEscape()) return kEscapeTimeout;
  if (pending()) return kSequenceTimeout;
  return std::chrono::milliseconds{0};
}

}  // namespace terminal
