#pragma once
// The splash window "Vantrel Splash Screen": the picture "splashf.jpg" of the program
// folder (the shipped one when the folder has none), the window sized to it. A picture
// that cannot be loaded is shown as an error box at the first showing; the window then
// stays small and empty and start-up goes on.
#include <QWidget>
#include <string>

class QLabel;

class TSplash : public QWidget {
  public:
    explicit TSplash(QWidget* parent = nullptr);
    // Loads the picture; false (and the reason in the event log) when there is none.
    bool LoadPicture(const std::string& path);
    static std::string PictureFile();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* image1_;
    bool loaded_ = false;
    bool tried_ = false;
    std::string error_;
};
