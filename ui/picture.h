#pragma once

#include <QPixmap>
#include <QString>
#include <memory>

// A picture object with identity: two Picture objects holding the same image
// are still different pictures. Code that must know which picture a control
// shows compares the shared pointers, not the images.
struct Picture
{
    QPixmap pixmap;
    QString description;  // what the picture shows, for assistive tools
};
using PicturePtr = std::shared_ptr<const Picture>;

inline PicturePtr makePicture(const QPixmap &pixmap, const QString &description)
{
    return std::make_shared<const Picture>(Picture{pixmap, description});
}
