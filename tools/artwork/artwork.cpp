// Makes Vantrel's own pictures and screenshots:
//   vantrel-artwork splash OUT.jpg   the splash picture "splashf.jpg"
//   vantrel-artwork grab OUT.png     the whole screen of the running display
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cstdio>
#include <cstring>

// After <cstdio>: it uses FILE and size_t without including them.
#include <jpeglib.h>

namespace {

// Returns false when the file cannot be opened or closed properly. A libjpeg error doesn't come
// back here: the library's standard handler prints it and exits the process.
bool writeJpeg(const QImage& source, const char* path) {
    // Three bytes per pixel in the order red, green, blue, to match input_components and JCS_RGB
    // below.
    const QImage img = source.convertToFormat(QImage::Format_RGB888);
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(img.width());
    c.image_height = JDIMENSION(img.height());
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality then adjusts the
    // default tables.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 88, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // Rows are fetched one by one because QImage may pad each to a multiple of four bytes. The
        // cast is needed as libjpeg's row type isn't const; it only reads here.
        JSAMPROW row = const_cast<uchar*>(img.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Buffered bytes may reach the disk only now, so a full disk can show up as a failed close.
    return std::fclose(f) == 0;
}

QImage splash() {
    QImage img(420, 240, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor(24, 58, 96));
    sky.setColorAt(1, QColor(70, 130, 170));
    p.fillRect(img.rect(), sky);
    // A stack of pages carried down to a disk.
    for (int i = 0; i < 3; ++i) {
        // Each page lies 14 right of and 12 below the one before and covers part of it. The last
        // spans x 68 to 158, which leaves a gap before the arrow at 170.
        const QRectF page(40 + i * 14, 40 + i * 12, 90, 116);
        p.setPen(QPen(QColor(30, 40, 60), 1.5));
        p.setBrush(QColor(250, 250, 245));
        p.drawRect(page);
        p.setPen(QPen(QColor(150, 160, 180), 2));
        for (int l = 0; l < 6; ++l)
            p.drawLine(QPointF(page.left() + 10, page.top() + 18 + l * 14),
                       QPointF(page.right() - 10 - (l % 3) * 12, page.top() + 18 + l * 14));
    }
    QPainterPath arrow;
    arrow.moveTo(170, 110);
    arrow.lineTo(200, 110);
    arrow.lineTo(200, 98);
    arrow.lineTo(222, 122);
    arrow.lineTo(200, 146);
    arrow.lineTo(200, 134);
    arrow.lineTo(170, 134);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 196, 64));
    p.drawPath(arrow);
    p.setPen(Qt::white);
    QFont title("DejaVu Sans", 30, QFont::Bold);
    p.setFont(title);
    p.drawText(QRect(232, 80, 180, 50), Qt::AlignLeft | Qt::AlignVCenter, "Vantrel");
    p.setFont(QFont("DejaVu Sans", 11));
    p.drawText(QRect(234, 128, 180, 40), Qt::AlignLeft | Qt::TextWordWrap, "Web sites to read\noff line");
    p.setFont(QFont("DejaVu Sans", 8));
    p.setPen(QColor(210, 225, 240));
    p.drawText(QRect(0, 214, 410, 20), Qt::AlignRight | Qt::AlignVCenter, "Version 1.42  -  starting ...");
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s splash OUT.jpg | grab OUT.png\n", argv[0]);
        return 2;
    }
    // Must exist before splash() draws text and before a screen is asked for, since fonts and
    // screens belong to the running application.
    QApplication app(argc, argv);
    if (std::strcmp(argv[1], "splash") == 0) return writeJpeg(splash(), argv[2]) ? 0 : 1;
    if (std::strcmp(argv[1], "grab") == 0) {
        QScreen* s = QGuiApplication::primaryScreen();
        // Window 0 stands for the whole screen, and save() picks the format from the file name's
        // ending.
        return s && s->grabWindow(0).save(argv[2]) ? 0 : 1;
    }
    return 2;
}
