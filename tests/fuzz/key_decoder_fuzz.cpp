// Feeds arbitrary bytes to the key decoder in random pieces, with timeouts between some of them,
// and checks what holds for every input: every key is one the keyboard poll takes, the bytes held
// back stay bounded, and the same bytes fed one at a time give the same keys.
//
// Input: the first byte seeds the choice of pieces and timeouts; the rest are the terminal's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

using terminal::DecodedKey;
using terminal::KeyDecoder;
using terminal::KeyRole;
using terminal::KeyWord;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "key decoder: %s\n", what);
  std::abort();
}

// The scan codes of the extended keys that the keyboard poll returns (Ctrl+PrtSc's 114 apart).
bool isPolledScan(std::uint8_t s) {
  return s == 3 || s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) ||
         (s >= 44 && s <= 50) || (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 ||
         s == 77 || (s >= 79 && s <= 140 && s != 114);
}

void checkKey(const DecodedKey& k) {
  switch (k.role) {
    case KeyRole::Ordinary:
      check(!k.alt, "an ordinary key carries Alt");
      if (k.word.character == 0) {
        check(isPolledScan(k.word.scan), "an extended key that the poll drops");
      } else {
        // The poll takes 224 and 240 for extended keys and drops 253.
        check(k.word.character != 224 && k.word.character != 240 && k.word.character != 253,
              "a character that the poll would not return");
      }
      break;
    case KeyRole::PrintScreen:
      check(k.word == KeyWord{0, 114}, "Ctrl+PrtSc without its word 0, 114");
      break;
    case KeyRole::Break:
    case KeyRole::Pause: check(k.word == KeyWord{}, "a control key with a word"); break;
    case KeyRole::LockKey:
    case KeyRole::KittyReply:
    case KeyRole::DeviceReply:
    case KeyRole::StatusReply:
      check(k.word == KeyWord{} && !k.alt, "a lock key or reply with a word or Alt");
      break;
    case KeyRole::ModeReply:
      check(k.word == KeyWord{} && !k.alt, "a mode reply with a word or Alt");
      check(k.modeSetting <= 4, "a mode reply's setting out of range");
      break;
    case KeyRole::Count: check(false, "a role out of range");
  }
}

void checkState(const KeyDecoder& decoder) {
  check(decoder.heldBytes() <= KeyDecoder::kMaxHeld, "too many bytes held");
  const auto wait = decoder.wait();
  if (decoder.pending())
    check(wait == KeyDecoder::kEscapeTimeout || wait == KeyDecoder::kSequenceTimeout,
          "a wait out of range");
  else check(wait.count() == 0 && decoder.heldBytes() == 0, "a wait with nothing pending");
}

// A small generator for the pieces, so that an input always decodes the same way.
struct SplitMix {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  SplitMix random{data[0]};
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  KeyDecoder pieces;
  KeyDecoder oneByOne;
  std::vector<DecodedKey> fromPieces;
  std::vector<DecodedKey> fromBytes;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = std::min<std::size_t>(1 + random.next() % 16, bytes.size() - at);
    pieces.feed(bytes.subspan(at, length), fromPieces);
    checkState(pieces);
    for (std::size_t i = at; i < at + length; ++i) {
      oneByOne.feed(bytes.subspan(i, 1), fromBytes);
      checkState(oneByOne);
    }
    at += length;
    if (random.next() % 8 == 0 || at == bytes.size()) {
      pieces.timeout(fromPieces);
      oneByOne.timeout(fromBytes);
      check(!pieces.pending() && !oneByOne.pending(), "pending after a timeout");
    }
  }
  for (const DecodedKey& k : fromPieces) checkKey(k);
  check(fromPieces == fromBytes, "the split of the bytes changed the keys");
  return 0;
}
