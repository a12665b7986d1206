#include "app/PaginorApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    CPaginorApp paginor;
    return paginor.InitInstance(QApplication::arguments());
}
