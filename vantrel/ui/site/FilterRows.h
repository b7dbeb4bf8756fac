#pragma once
// The site wizard's filter page without its widgets: the text of a rule's row, and the
// rewriting of the advanced expression when rules are deleted or swapped.
#include <string>

class TFilterItem;

// The row text of a rule (row counts from 0). With numbered set (the advanced expression
// in use) it starts with the rule's number and ") ".
std::string DescribeFilter(int row, const TFilterItem& rule, bool numbered);

// Swaps the rule numbers a and b in the expression: a run of digits reading exactly a
// becomes b and one reading b becomes a; everything else stays.
std::string RenumberExpression(const std::string& expression, int a, int b);

// Rule n is gone: its number becomes "[deleted]" and every higher number drops by one.
std::string RemoveFromExpression(const std::string& expression, int n);
