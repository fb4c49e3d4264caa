// Results files the end-to-end tests expect, written out from the programs' texts.
#pragma once

// covercal's results file after Enter at all three prompts (n = 50, r = 0, s = 50).
inline constexpr const char* covercal_default_results =
    "Distribution-Free Statistical Confidence Calculations for...\n"
    "Sample Size = 50\n"
    "One-Sided Tolerance Interval...no lower limit.\n"
    "Upper Order Statistic Number = 50\n"
    "The Confidence Level calculation for each of the 7 increasing Probability\n"
    "Content values will require the evaluation of 1 Binomial terms.\n"
    "Confidence in minimum content  20.0% is 100.0%.\n"
    "Confidence in minimum content  40.0% is 100.0%.\n"
    "Confidence in minimum content  60.0% is 100.0%.\n"
    "Confidence in minimum content  80.0% is 100.0%.\n"
    "Confidence in minimum content  90.0% is  99.5%.\n"
    "Confidence in minimum content  95.0% is  92.3%.\n"
    "Confidence in minimum content  99.0% is  39.5%.\n"
    "\n";
