#pragma once
// Marks what libGlowlink.so exports; everything else stays hidden.
#define GLOWLINK_API __attribute__((visibility("default")))
