/*
 * Exercises the manual and automatic mosaic parameter panels against a named plug-in data store:
 * what they load when built, what they write back when a widget changes, and what their getters
 * report. The fixture's SetUp empties that store before a test, and some tests call it again
 * midway to wipe what an earlier step wrote. Checks read the store through a new PlugDataStorage
 * rather than through the object the panel holds. The panels are driven directly through their
 * public buttons and boxes, without being shown.
 */
#include <libtilemergeui/wautomosaicparam.h>
#include <libtilemergeui/wmosaicparam.h>

#include <libaddonapi/plugdatastorage.h>
#include <libuseraccess/useraccess.h>

#include "qstringprint.h"
#include "scripteddialogs.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <optional>
#include <string>

namespace {

// The helpers and the storage handed to the panels must use this same name, or the checks would
// look into a different store from the one the panel writes.
const std::string mosaicStoreName = "mosaicparamtest";

// Sets whether the logged user has ROLE_ZRV while the object lives.
class ScopedZrvRole
{
public:
    explicit ScopedZrvRole(bool on)
        : _user(qv::UserAccess::instance()->loggedUser()), _had(_user->hasRole(qv::ROLE_ZRV))
    {
        set(on);
    }
    // Puts back the state found at construction, so a user who had the role beforehand keeps it
    // even after a pass that took it away.
    ~ScopedZrvRole() { set(_had); }
    void set(bool on)
    {
        if (on)
            _user->addRole(qv::ROLE_ZRV);
        else
            _user->removeRole(qv::ROLE_ZRV);
    }

private:
    // Must stay declared before _had: members are initialised in declaration order, and the
    // initialiser of _had reads through this pointer.
    qv::User* _user;
    bool _had;
};

class MosaicParamWidgets : public testing::Test
{
protected:
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        qv::PlugDataStorage store(mosaicStoreName);
        store.clear();
        // A failed assertion returns from SetUp alone, so in a call from a test body the test
        // carries on after the failure is recorded.
        ASSERT_TRUE(store.save());
    }
    // What a later run reads back.
    static qv::PlugDataStorage saved() { return qv::PlugDataStorage(mosaicStoreName); }
    // A missing key gives nullopt, which keeps it apart from a stored 0, the value saved for the
    // preview preset.
    static std::optional<int> savedInt(const char* key)
    {
        int v = 0;
        return saved().get(QString::fromLatin1(key), v) ? std::optional<int>(v) : std::nullopt;
    }
    // The result of get() is dropped: a missing key leaves the string null, which compares equal
    // to an empty one.
    static QString savedText(const char* key)
    {
        QString v;
        saved().get(QString::fromLatin1(key), v);
        return v;
    }
    // Turns the whole content of the store into text, so two dumps can be compared without naming
    // the keys that might have changed.
    static QString savedDump()
    {
        QString text;
        saved().attributeChunk().dump(text);
        return text;
    }
    // Saves through its own short-lived storage object. The tests call it before they build the
    // storage a panel reads, so the value is there at loading.
    static void store(const char* key, const QString& value)
    {
        qv::PlugDataStorage s(mosaicStoreName);
        s.set(QString::fromLatin1(key), value);
        ASSERT_TRUE(s.save());
    }
    static void store(const char* key, int value)
    {
        qv::PlugDataStorage s(mosaicStoreName);
        s.set(QString::fromLatin1(key), value);
        ASSERT_TRUE(s.save());
    }
    // Returns the counts as speed updates, linear iterations, free-form iterations. Starting from
    // -1 exposes a count that getParameters leaves unwritten, as the expected values are 0 or
    // more.
    static std::vector<int> parameters(const qv::WMosaicParam& w)
    {
        int s = -1, l = -1, f = -1;
        w.getParameters(s, l, f);
        return {s, l, f};
    }
};

TEST_F(MosaicParamWidgets, StoredChoicesSelectOnlyExactItems)
{
    struct Case
    {
        // A null text, or an empty fullMode below, leaves the key out of the store, which is how
        // the defaults are tested.
        const char* image;
        const char* video;
        std::optional<int> fullMode;
        const char* wantImage;
        const char* wantVideo;
        bool wantFull;
        std::vector<int> wantParams;
    };
    // Each key is judged on its own. In the last row "bmp" is kept while "webm" falls back to
    // "avi"; in the row above, "PNG" differs from "png" by case alone and gives "jpeg". Mode 7
    // ends in the full mosaic, as a missing mode does.
    const Case cases[] = {
        {nullptr, nullptr, std::nullopt, "jpeg", "avi", true, {2, 0, 10}},
        {"png", "mp4", 0, "png", "mp4", false, {1, 0, 0}},
        {"PNG", "MP4", 1, "jpeg", "avi", true, {2, 0, 10}},
        {"bmp", "webm", 7, "bmp", "avi", true, {2, 0, 10}},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.image)
            store("manual_image_format", QString::fromLatin1(c.image));
        if (c.video)
            store("manual_video_format", QString::fromLatin1(c.video));
        if (c.fullMode)
            store("full_mosaic_mode", *c.fullMode);
        // Taken after the row's values are saved and before the panel exists, so a write made by
        // the constructor shows up as a difference.
        const QString before = savedDump();
        qv::PlugDataStorage storage(mosaicStoreName);
        qv::WMosaicParam w(&storage);
        SCOPED_TRACE(c.image ? c.image : "nothing stored");
        EXPECT_EQ(w.getImageExportFormat(), QString::fromLatin1(c.wantImage));
        EXPECT_EQ(w.getVideoExportFormat(), QString::fromLatin1(c.wantVideo));
        EXPECT_EQ(w.fullMosaicBtn->isChecked(), c.wantFull);
        EXPECT_EQ(w.previewBtn->isChecked(), !c.wantFull);
        EXPECT_EQ(parameters(w), c.wantParams);
        EXPECT_EQ(w.getExportType(), 3);
        // Loading writes nothing.
        EXPECT_EQ(savedDump(), before);
    }
}

TEST_F(MosaicParamWidgets, PresetsSignalAndStoreOnlyWhatChanges)
{
    qv::PlugDataStorage storage(mosaicStoreName);
    qv::WMosaicParam w(&storage);
    // Attached once the panel is built, so signals sent during construction are not counted.
    QSignalSpy changed(&w, &qv::WMosaicParam::sigParamChanged);

    w.previewBtn->setChecked(true);
    EXPECT_EQ(parameters(w), (std::vector<int> {1, 0, 0}));
    // The preset moves the counts from 2, 0, 10 to 1, 0, 0, so two boxes change; the test leaves
    // the exact number of signals open.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(savedInt("full_mosaic_mode"), std::optional<int>(0));
    // The formats were not touched, yet they are stored too: one change saves the mode and both
    // formats together.
    EXPECT_EQ(savedText("manual_image_format"), QStringLiteral("jpeg"));
    EXPECT_EQ(savedText("manual_video_format"), QStringLiteral("avi"));

    // The linear count is read but neither signalled nor stored.
    SetUp();
    // The store has been emptied behind the live panel, which keeps its widget state. A key found
    // from here on was written by the step under test.
    changed.clear();
    w.lineariterBox->setValue(7);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(savedInt("full_mosaic_mode"), std::nullopt);
    EXPECT_EQ(parameters(w), (std::vector<int> {1, 7, 0}));

    // A preset equal to the current counts changes nothing, so nothing is stored.
    w.speedUpdatesBox->setValue(2);
    // With the speed updates at 2, these bring the counts to 2, 0, 10, exactly the full mosaic
    // preset, while the preview button is still the checked one.
    w.lineariterBox->setValue(0);
    w.freeFormiterBox->setValue(10);
    SetUp();
    changed.clear();
    w.fullMosaicBtn->setChecked(true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(savedInt("full_mosaic_mode"), std::nullopt);

    w.exportImageFormatBox->setCurrentText(QStringLiteral("bmp"));
    EXPECT_EQ(savedText("manual_image_format"), QStringLiteral("bmp"));
    // The switch to full mosaic stored nothing by itself; its mode reaches the store now, along
    // with the changed image format.
    EXPECT_EQ(savedInt("full_mosaic_mode"), std::optional<int>(1));
}

TEST_F(MosaicParamWidgets, CountsAreShownToZrvUsersOnly)
{
    for (bool zrv : {false, true}) {
        // Set before the panel is built. The panel is declared later, so it is destroyed before
        // the role is restored.
        ScopedZrvRole role(zrv);
        qv::WMosaicParam w(nullptr);
        // The casts give the list one element type. As the panel is never shown, isVisible() would
        // be false for all its children; isHidden() tells which were hidden explicitly.
        for (QWidget* counts : {static_cast<QWidget*>(w.sLabel), static_cast<QWidget*>(w.speedUpdatesBox),
                                static_cast<QWidget*>(w.lLabel), static_cast<QWidget*>(w.lineariterBox),
                                static_cast<QWidget*>(w.fLabel), static_cast<QWidget*>(w.freeFormiterBox)})
            EXPECT_EQ(counts->isHidden(), !zrv) << counts->objectName().toStdString();
        EXPECT_FALSE(w.previewBtn->isHidden());
        // Hidden counts still follow the presets.
        w.previewBtn->setChecked(true);
        EXPECT_EQ(parameters(w), (std::vector<int> {1, 0, 0}));
    }
}

TEST_F(MosaicParamWidgets, WithoutStorageNothingIsReadOrWritten)
{
    // "png" differs from the default "jpeg", so a panel that read the store in spite of its null
    // storage would be noticed.
    store("manual_image_format", QStringLiteral("png"));
    store("auto_image_format", QStringLiteral("png"));
    qv::WMosaicParam manual(nullptr);
    qv::WAutoMosaicParam automatic(nullptr);
    EXPECT_EQ(manual.getImageExportFormat(), QStringLiteral("jpeg"));
    EXPECT_EQ(automatic.getImageExportFormat(), QStringLiteral("jpeg"));
    manual.previewBtn->setChecked(true);
    manual.exportVideoFormatBox->setCurrentIndex(3);
    automatic.exportVideoFormatBox->setCurrentIndex(2);
    EXPECT_EQ(savedInt("full_mosaic_mode"), std::nullopt);
    // The test stored image formats but no video format, so an empty text here means that the
    // index changes wrote nothing.
    EXPECT_EQ(savedText("manual_video_format"), QString());
    EXPECT_EQ(savedText("auto_video_format"), QString());
}

TEST_F(MosaicParamWidgets, AutomaticFormatsLoadAndStoreTheirOwnKeys)
{
    // Fails the exact match because of its case, so the panel shows "jpeg" while the stored text
    // stays "PNG" until a format is changed in the panel.
    store("auto_image_format", QStringLiteral("PNG"));
    store("auto_video_format", QStringLiteral("swf"));
    store("manual_image_format", QStringLiteral("bmp"));
    qv::PlugDataStorage storage(mosaicStoreName);
    qv::WAutoMosaicParam w(&storage);
    EXPECT_EQ(w.objectName(), QStringLiteral("WAutoMosaicParam"));
    EXPECT_EQ(w.getImageExportFormat(), QStringLiteral("jpeg"));
    EXPECT_EQ(w.getVideoExportFormat(), QStringLiteral("swf"));
    EXPECT_EQ(w.getExportType(), 3);
    EXPECT_EQ(savedText("auto_image_format"), QStringLiteral("PNG"));

    w.exportImageFormatBox->setCurrentText(QStringLiteral("png"));
    EXPECT_EQ(savedText("auto_image_format"), QStringLiteral("png"));
    EXPECT_EQ(savedText("auto_video_format"), QStringLiteral("swf"));
    // The automatic panel leaves the manual panel's key and the mosaic mode alone, so both panels
    // can share one store.
    EXPECT_EQ(savedText("manual_image_format"), QStringLiteral("bmp"));
    EXPECT_EQ(savedInt("full_mosaic_mode"), std::nullopt);
}

} // namespace
