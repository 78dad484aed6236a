#pragma once
#include <string>

// What the console shows of a failure of the control. The PIN never appears (a +CPIN command's
// quoted arguments become stars), a send's command is shown without the message after its
// ">", a serial port failure names the port and the path it stands for ("Com3 → /dev/ttyS2:
// No such file or directory"), and a SIM that wants its PUK says so and how to give it.
std::string ErrorText(const std::string& message, const std::string& deviceName);

// text with the quoted arguments of every +CPIN or +CPWD command in it replaced by "****".
std::string MaskSecrets(const std::string& text);

// The device refused the PIN (not merely gave no reply).
bool IsPinRefused(const std::string& message);
