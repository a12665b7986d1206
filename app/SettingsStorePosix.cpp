// The window's settings in QSettings("Quillmark", "paginor"):
// ~/.config/Quillmark/paginor.conf.
#include "app/logic/SettingsStore.h"

#include <QSettings>

namespace {

class QtSettingsStore : public SettingsStore {
public:
    QtSettingsStore()
        : settings(QStringLiteral("Quillmark"), QStringLiteral("paginor"))
    {
    }

    std::optional<std::string> ReadText(const std::string& name) const override
    {
        // Asking for the key first keeps a missing setting (nullopt) apart from one stored as
        // empty text.
        const QString key = QString::fromStdString(name);
        if (!settings.contains(key))
            return std::nullopt;
        return settings.value(key).toString().toStdString();
    }

    std::optional<int32_t> ReadNumber(const std::string& name) const override
    {
        bool valid = false;
        // A missing key, or text that is no whole number such as "12a", leaves valid false and
        // gives nullopt, so a stored 0 still differs from no setting.
        const int32_t value = settings.value(QString::fromStdString(name)).toInt(&valid);
        return valid ? std::optional<int32_t>(value) : std::nullopt;
    }

    bool WriteText(const std::string& name, const std::string& value) override
    {
        settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
        // setValue returns nothing and writes to the file later, so the result tells whether the
        // settings can be written at all, not that this value is already on disk.
        return settings.isWritable();
    }

    bool WriteNumber(const std::string& name, int32_t value) override
    {
        settings.setValue(QString::fromStdString(name), value);
        return settings.isWritable();
    }

private:
    // Its destructor writes out changes still pending.
    QSettings settings;
};

} // namespace

std::unique_ptr<SettingsStore> UserSettingsStore()
{
    return std::make_unique<QtSettingsStore>();
}
