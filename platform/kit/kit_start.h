// The kit's start, before its first console write, line read or key read: the
// terminal layer's exit hook, then the terminal (its modes saved, every restore
// path armed). Cheap after the first.
#pragma once

void kit_start();
