#pragma once
// JPEG pictures through libjpeg, for the splash window.
#include <QImage>
#include <string>

// The picture of a JPEG file, or a null image with *err set (a damaged or missing file
// never aborts the program: libjpeg's fatal errors come back here).
QImage LoadJpegFile(const std::string& path, std::string* err = nullptr);
QImage DecodeJpeg(const std::string& data, std::string* err = nullptr);
