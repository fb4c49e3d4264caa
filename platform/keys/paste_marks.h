// Bracketed paste in the terminal's bytes: the marks that start and end a
// paste, and whether the bytes between them are pasted, across reads.
#pragma once
#include <cstddef>
#include <cstdint>

// A paste that sends no byte for this long has lost its end mark: it is over.
constexpr int paste_quiet_ms = 500;

struct paste_state {
  bool inside;         // after a start mark, before its end mark
  uint8_t mark_taken;  // bytes of a mark dropped before its rest came; the rest is dropped too
};

enum class paste_front : uint8_t {
  none,     // no mark at the front
  mark,     // a mark, or the late rest of one, was taken
  partial,  // the bytes begin a mark that has not all arrived
};

// Takes a paste mark at the front of b into p, its length in *used. With
// complete (no more bytes soon) the beginning of a mark is dropped and
// remembered, inside a paste or once past its ESC, so its late rest never
// shows as typed text; a lone ESC outside a paste is left to be the Esc key.
paste_front paste_take_mark(paste_state& p, const uint8_t* b, size_t n, bool complete, size_t* used);

// A pasted byte that is neither text nor a line end (control bytes, ESC,
// DEL): no key, it is ignored.
bool paste_ignores(uint8_t c);
