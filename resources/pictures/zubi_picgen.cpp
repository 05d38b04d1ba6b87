// Draws the program's built-in pictures and writes them as embedded PNG data:
//   zubi_picgen <out.cpp>
// Bitmaps: 102 splash (502 x 302), 103 main-window banner (653 x 144), 109 active-profile marker
// (16 x 16, a green check mark on a yellow square), 201-210 add-device wizard steps, 501-502 IP
// wizard steps, 601-604 firmware wizard steps (185 x 369 each). Icon: 100 (32 x 32).
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <vector>

namespace {

const QColor kDeep(0x1F, 0x4E, 0x79);
const QColor kLight(0x6F, 0xA8, 0xDC);

struct Picture {
    int id;
    int kind; // 0 bitmap, 1 icon
    QImage image;
};

// A loudspeaker with three sound arcs, centred on (cx, cy), scaled to the height h.
void DrawSpeaker(QPainter& p, qreal cx, qreal cy, qreal h, const QColor& color) {
    const qreal u = h / 10.0;
    QPainterPath body;
    body.moveTo(cx - 4 * u, cy - 1.5 * u);
    body.lineTo(cx - 2 * u, cy - 1.5 * u);
    body.lineTo(cx + 0.5 * u, cy - 4 * u);
    body.lineTo(cx + 0.5 * u, cy + 4 * u);
    body.lineTo(cx - 2 * u, cy + 1.5 * u);
    body.lineTo(cx - 4 * u, cy + 1.5 * u);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(body);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, qMax<qreal>(1.0, 0.7 * u), Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i <= 3; ++i) {
        const qreal r = (1.2 + 1.3 * i) * u;
        p.drawArc(QRectF(cx + 0.5 * u - r, cy - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
}

QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A picture filled with a linear gradient from the top left corner towards end.
QImage GradientCanvas(int w, int h, QPointF end, const QColor& from, const QColor& to) {
    QImage image = Canvas(w, h);
    QPainter p(&image);
    QLinearGradient g(QPointF(0, 0), end);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    return image;
}

QImage Splash() {
    QImage image = GradientCanvas(502, 302, QPointF(0, 302), kLight, kDeep);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 60), 2));
    for (int r = 60; r < 600; r += 45) {
        p.drawEllipse(QPointF(420, 260), r, r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(40, 70, 170, 170), 24, 24);
    DrawSpeaker(p, 125, 155, 120, kDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(QRectF(240, 120, 220, 14), 7, 7);
    p.drawRoundedRect(QRectF(240, 150, 160, 10), 5, 5);
    p.drawRoundedRect(QRectF(240, 172, 190, 10), 5, 5);
    return image;
}

QImage Banner() {
    QImage image = GradientCanvas(653, 144, QPointF(653, 0), kDeep, kLight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawSpeaker(p, 70, 72, 100, Qt::white);
    p.setPen(QPen(QColor(255, 255, 255, 90), 3));
    for (int i = 0; i < 4; ++i) {
        QPainterPath wave;
        wave.moveTo(170, 40 + 22 * i);
        for (int x = 170; x <= 653; x += 40) {
            wave.quadTo(x + 10, 30 + 22 * i, x + 20, 40 + 22 * i);
            wave.quadTo(x + 30, 50 + 22 * i, x + 40, 40 + 22 * i);
        }
        p.drawPath(wave);
    }
    return image;
}

QImage Marker() {
    QImage image = Canvas(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, 16, 16), QColor(0xFF, 0xD7, 0x00));
    p.setPen(QPen(QColor(0x1E, 0x90, 0x2A), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
    return image;
}

// A tall wizard picture: a coloured panel, the speaker, and a row of dots with the step's dot filled.
QImage WizardStep(const QColor& top, const QColor& bottom, int step, int steps) {
    QImage image = GradientCanvas(185, 369, QPointF(0, 369), top, bottom);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawEllipse(QPointF(92, 130), 62, 62);
    DrawSpeaker(p, 92, 130, 80, bottom);
    const qreal gap = 150.0 / qMax(1, steps);
    for (int i = 1; i <= steps; ++i) {
        const QPointF centre(92 - 75 + gap * (i - 0.5), 300);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(i == step ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
        p.drawEllipse(centre, 5, 5);
    }
    return image;
}

QImage Icon() {
    QImage image = Canvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kDeep);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    DrawSpeaker(p, 15, 16, 26, Qt::white);
    return image;
}

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zubi_picgen <out.cpp>\n");
        return 1;
    }
    std::vector<Picture> pictures;
    pictures.push_back({100, 1, Icon()});
    pictures.push_back({102, 0, Splash()});
    pictures.push_back({103, 0, Banner()});
    pictures.push_back({109, 0, Marker()});
    for (int step = 1; step <= 10; ++step) {
        pictures.push_back(
            {200 + step, 0, WizardStep(QColor(0x8F, 0xC9, 0x7A), QColor(0x2E, 0x7D, 0x32), step, 10)});
    }
    for (int step = 1; step <= 2; ++step) {
        pictures.push_back({500 + step, 0, WizardStep(kLight, kDeep, step, 2)});
    }
    for (int step = 1; step <= 4; ++step) {
        pictures.push_back(
            {600 + step, 0, WizardStep(QColor(0xF4, 0xB4, 0x6A), QColor(0xB2, 0x4A, 0x0F), step, 4)});
    }

    QByteArray out = "// Generated by zubi_picgen. Do not edit.\n#include \"BuiltinPictures.h\"\n\n"
                     "namespace BuiltinPictures {\n\nnamespace {\n";
    for (const Picture& picture : pictures) {
        out += "const unsigned char kPng" + QByteArray::number(picture.id) + "[] = {";
        const QByteArray png = Png(picture.image);
        for (qsizetype i = 0; i < png.size(); ++i) {
            out +=
                (i % 20 == 0 ? "\n    " : "") + QByteArray::number(static_cast<unsigned char>(png[i])) + ",";
        }
        out += "\n};\n";
    }
    out += "const Entry kEntries[] = {\n";
    for (const Picture& picture : pictures) {
        const QByteArray id = QByteArray::number(picture.id);
        out += "    {" + id + ", Kind::" + (picture.kind == 0 ? "Bitmap" : "Icon") + ", kPng" + id +
               ", sizeof kPng" + id + "},\n";
    }
    out += "};\n} // namespace\n\nstd::span<const Entry> All() { return kEntries; }\n\n"
           "const Entry* Find(int32_t id, Kind kind) {\n"
           "    for (const Entry& entry : kEntries) {\n"
           "        if (entry.id == id && entry.kind == kind) {\n"
           "            return &entry;\n"
           "        }\n"
           "    }\n"
           "    return nullptr;\n"
           "}\n\n} // namespace BuiltinPictures\n";
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "zubi_picgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
