// A core source that reaches up into the window and into Qt: both includes must be refused.
#include "core/colour/colour.h"
#include "ui/mainwindow.h"
#include <QString>
