// The content-versus-confidence chart drawn while covercal computes.
#pragma once
#include <cstdint>

void chart_setup();                                  // graphics mode, frame, labels, panel
void chart_show_level(int16_t i);                    // erase old values, show level i
void chart_show_result(int16_t i, double confidence);  // show confidence, extend the curve
void chart_prompt(int16_t i);                        // "press a KEY..." after levels 1 to 6
void chart_finish();                                 // "any KEY...EXIT"
void chart_close();                                  // back to the cleared 80 x 25 text mode
void chart_segment(double content, double confidence);  // curve from the last point
