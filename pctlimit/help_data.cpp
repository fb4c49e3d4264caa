/*
 * Constant tables whose parts are tied by position: adding or moving a menu row also means
 * adjusting the range of choices in pctlimit_menu.
 */
#include "pctlimit/help_data.h"

namespace {
// Items count from 0, so the two title rows are items 0 and 1 and the first choice is item 2.
const menu_item pctlimit_items[] = {
    {1, 2, "       Upper Confidence Limits", 0},
    {2, 2, "             HELP  INDEX", 0},
    {4, 2, "   1. Background Info", 1},
    {5, 2, "   2. Percentile Level Input", 2},
    {6, 2, "   3. Sample Size Input", 3},
    {7, 2, "   4. Low Confidence Threshold", 4},
    {8, 2, "   5. Technical Info", 5},
    {10, 2, "   Type a Number Choice...Or Move", 0},
    {11, 2, "   the Cursor and then Press ENTER.", 0},
    {12, 2, "   Use ESC to Quit and H for Help.", 0},
    {0, 0, "", 99},
};

// Digits 1 to 5 (scan codes 2 to 6) choose items 2 to 6.
const menu_def pctlimit_menu = {2, 6, pctlimit_items};
}  // namespace

const help_program pctlimit_help = {
    "pctlimit",
    &pctlimit_menu,
    {"%backgrnd\r\n", "%percent\r\n", "%samsiz\r\n", "%lowconf\r\n", "%technic\r\n",
     "%menuhelp\r\n"},
    "        PCTLIMIT.EXE...Version 8905\n\n\n\n",
};
