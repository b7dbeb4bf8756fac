#include "vantrel/ui/Splash.h"

#include "platform/core/Paths.h"
#include "vantrel/ui/JpegImage.h"

#include <gtest/gtest.h>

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
    for (const std::string& bad : {std::string(), std::string("not a picture"), data.substr(0, 200)}) {
        std::string err;
        EXPECT_TRUE(DecodeJpeg(bad, &err).isNull());
        EXPECT_FALSE(err.empty());
    }
    TSplash splash;
    EXPECT_FALSE(splash.LoadPicture("/nonexistent/splashf.jpg"));
}

}  // namespace
