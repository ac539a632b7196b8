/*
 * Holds the letter-to-name tables used by the labelled-header wires, and reads the value that
 * follows a label such as "CATEGORY:".
 */
#include "parsers/LabelledHeader.h"

// Category letters 'a' to 'z', one entry each, in letter order.
const tagNamedLetter g_CategoryNames[26] = {
    {'a', "Domestic"},           {'b', "Special events"},        {'c', "Features"},
    {'d', "Nat'l/Int'l Summaries"}, {'e', "Entertainment"},      {'f', "Financial news"},
    {'g', "St/Rgnl Summaries"},  {'h', "Nat'l/Int'l Headlines"}, {'i', "International news"},
    {'j', "St/Rgnl Headlines"},  {'k', "Commentary/Op-Ed"},      {'l', "Lifestyle"},
    {'m', "Farm Markets"},       {'n', "St/Rgnl News"},          {'o', "Weather"},
    {'p', "Nat'l Political"},    {'q', "Sports scores"},         {'r', "Radio Billboards"},
    {'s', "Sports stories"},     {'t', "Television"},            {'u', "UPI state"},
    {'v', "Advisories"},         {'w', "Washington news"},       {'x', "Unused"},
    {'y', "Unused"},             {'z', "Misc"},
};

// 's' and 'a' both carry the name "Advance".
const tagNamedLetter g_PriorityNames[9] = {
    {'f', "Flash"},   {'b', "Bulletin"}, {'u', "Urgent"},  {'r', "Rush"}, {'d', "Daily Spot"},
    {'s', "Advance"}, {'a', "Advance"},  {'w', "At will"}, {'z', "Misc"},
};

// Blanks after the label are skipped. LineField then takes at most `length` characters from that
// point.
std::string_view LabelValue(std::string_view text, std::size_t labelPos, std::string_view label, std::size_t length) {
    return LineField(text, SkipChars(text, labelPos + label.size(), " "), length);
}
