/*
 * Checks the splash window with the shipped picture, with damaged data and with a picture file
 * that does not decode. The first two tests call the loaders and LoadPicture directly; the third
 * goes through showing the window and reads the resulting error box from the scripted UI. That
 * test puts its own file in the program folder and removes it at the end, so later tests do not
 * find it there.
 */
#include "vantrel/ui/main/Splash.h"

#include "platform/core/Paths.h"
#include "tests/support/ScriptedUi.h"
#include "vantrel/ui/common/JpegImage.h"

#include <gtest/gtest.h>
#include <filesystem>

namespace {

TEST(SplashTest, TheShippedPictureSizesTheWindow) {
    const std::string shipped = plat::ShippedDataFolder("vantrel") + "/splashf.jpg";
    std::string err;
    const QImage picture = LoadJpegFile(shipped, &err);
    ASSERT_FALSE(picture.isNull()) << err;
    TSplash splash;
    EXPECT_EQ(splash.windowTitle(), "Vantrel Splash Screen");
    ASSERT_TRUE(splash.LoadPicture(shipped));
    EXPECT_EQ(splash.size(), picture.size());
}

TEST(SplashTest, DamagedPicturesAreRefusedWithAReason) {
    std::string data;
    ASSERT_TRUE(plat::ReadWholeFile(plat::ShippedDataFolder("vantrel") + "/splashf.jpg", data));
    // Three kinds of damage: no bytes at all, bytes that never were a JPEG, and a real file cut
    // after 200 bytes, whose beginning is still right.
    for (const std::string& bad : {std::string(), std::string("not a picture"), data.substr(0, 200)}) {
        std::string err;
        EXPECT_TRUE(DecodeJpeg(bad, &err).isNull());
        EXPECT_FALSE(err.empty());
    }
    TSplash splash;
    EXPECT_FALSE(splash.LoadPicture("/nonexistent/splashf.jpg"));
}

// Shown as main() shows it: a picture in the program folder that does not decode is an
// error box naming it, and the window stays, small and empty.
TEST(SplashTest, APictureThatCannotBeLoadedIsShownAsAnErrorBox) {
    testsupport::ScriptedUi ui;
    const std::string own = plat::ProgramFolder("vantrel") + "/splashf.jpg";
    std::filesystem::create_directories(plat::ProgramFolder("vantrel"));
    ASSERT_TRUE(plat::AtomicWriteFile(own, "not a picture"));
    // The answer has to be queued before show(), because the box can come up while the window is
    // being shown.
    ui.Answer(plat::mrOk);
    {
        TSplash splash;
        splash.show();
        splash.raise();
        splash.repaint();
        const auto boxes = ui.CallsOf(testsupport::UiCall::MessageDlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type, plat::mtError);
        EXPECT_NE(boxes[0].text.find(own), std::string::npos) << boxes[0].text;
        EXPECT_TRUE(splash.isVisible());
        // A later showing does not ask again.
        splash.hide();
        splash.show();
        EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageDlg).size(), 1u);
    }
    std::filesystem::remove(own);
}

}  // namespace
