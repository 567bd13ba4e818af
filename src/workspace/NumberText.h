#pragma once
// Numbers typed as text: the command line, the export's number columns and the IP timing table
// read them the same way.

#include <string>

// A whole decimal number with optional sign and surrounding blanks; false otherwise.
bool ReadWholeNumber(const std::string& text, int& value);
// A decimal number with "." or "," as decimal mark and optional surrounding blanks.
bool ReadFloatNumber(const std::string& text, double& value);
