#pragma once
// "About Oskavel": the version, the home page and feedback links and the credit line.
// Window thread only.
#include "oskavel/engine/base/ProductInfo.h"

#include <QDialog>

inline constexpr const char* kHomePageUrl = kOskavelWebAddress;   // 41504
inline constexpr const char* kFeedbackUrl = kOskavelFeedbackUrl;  // 41505
inline constexpr const char* kKitPageUrl = "https://www.qt.io/";  // 1161

class CAboutDlg : public QDialog {
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
