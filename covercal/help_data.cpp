/*
 * Constant data for a help dialogue: a table of screen lines, the range of rows that can be
 * chosen, and the record that joins both to the topic keys. The last number of a row is 1 to 5 on
 * the choices, 0 on plain text and 99 on the closing row.
 */
#include "covercal/help_data.h"

namespace {
const menu_item covercal_items[] = {
    {1, 2, "         Tolerance Interval", 0},
    {2, 2, "             HELP  INDEX", 0},
    {4, 2, "   1. Tolerance Interval Intro", 1},
    {5, 2, "   2. Sample Size Input", 2},
    {6, 2, "   3. Lower Order Statistic", 3},
    {7, 2, "   4. Upper Order Statistic", 4},
    {8, 2, "   5. Binomial Calculations", 5},
    {10, 2, "   Type a Number Choice...Or Move", 0},
    {11, 2, "   the Cursor and then Press ENTER.", 0},
    {12, 2, "   Use ESC to Quit and H for Help.", 0},
    {0, 0, "", 99},
};

// Digits 1 to 5 (scan codes 2 to 6) choose items 2 to 6.
const menu_def covercal_menu = {2, 6, covercal_items};
}  // namespace

// The first five keys stand in the order of the menu's five choices. They carry the "%" and CR LF
// because helpgen writes index lines in that form.
const help_program covercal_help = {
    "covercal",
    &covercal_menu,
    {"%general\r\n", "%samsiz\r\n", "%loword\r\n", "%uprord\r\n", "%binocalc\r\n",
     "%menuhelp\r\n"},
    "        COVERCAL.EXE...Version 8905\n\n\n\n",
};
