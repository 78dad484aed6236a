#pragma once
#include <string>
#include <vector>

// Where the console finds the control it came with: beside the program, then where the build
// put it.
std::vector<std::string> OwnControlLibraries();

// A first start on a registry that does not know the control: registers the first of the
// libraries that exists, with the standard type library string lists need, as the
// registration program would. When none can be registered, raises a text that says how to
// register the control by hand; why is the failure that asked for it.
void RegisterOwnControl(const std::vector<std::string>& libraries, const std::string& why);
