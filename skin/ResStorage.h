// The resource package store: skin layout and bitmaps, camera USB identities
// and the default camera configuration, all read once from "ResStorage.dat",
// and the user-interface language.
//
// One store, a member of the main view, loaded once while the view is created.
// Skinned windows get a pointer and ask for rectangles and bitmaps by
// eComponentID; the bitmaps stay owned by the store. UI thread only.
//
// Load lets the zip library's and the file layer's exceptions pass to its
// caller (LoadResourcePackage reports them); the destructor never throws.
#pragma once

#include "platform/base/types.h"
#include "recordings/IniFile.h"
#include "skin/ComponentRecords.h"
#include "skin/LoadingTextSink.h"
#include "zip/ZipArchive.h"
#include "zip/ZipMemFile.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class ResStorage {
public:
    ResStorage();
    virtual ~ResStorage();
    ResStorage(const ResStorage&) = delete;
    ResStorage& operator=(const ResStorage&) = delete;

    // Reads the whole package; TRUE when everything was read. A second call
    // on a loaded store is FALSE. Throws what the archive throws.
    BOOL Load(const wchar_t* packagePath, LoadingTextSink* view);
    // Why the last load failed when the package itself was sound (the temp
    // folder refused the default configuration's file): the text to show,
    // naming the folder and the system's reason. Empty otherwise.
    const std::wstring& GetLoadFailure() const { return m_loadFailure; }
    LANGID GetLanguageId() const { return m_langId; }
    int GetPasswordCheck() const { return m_passwordCheck; }
    // Tests stand in for a package whose password option is on: every later
    // load gives this value instead of 0 (0 turns the stand-in off).
    static void SetPasswordCheckForTest(int value);
    std::vector<CIniFile::Record> GetDefaultConfig() const { return m_defaultConfig; }
    // Re-reads the default configuration from another open of the package;
    // FALSE while the store's own archive is open (after every load).
    BOOL ReloadDefaultConfig(const wchar_t* packagePath);
    static BOOL IsExcludedConfigKey(std::string key);
    // The first device with these ids, or null; valid for the store's life.
    const sDeviceInfo* FindDevice(int vid, int pid) const;

    // The component's rectangle relative to origin's top-left; empty when unknown.
    RECT GetRect(eComponentID id, RECT origin) const;
    // The component's bitmaps by slot (button, static, slider, list, dummy, combo
    // box searched in that order); nulls when unknown. The store keeps them.
    std::array<HBITMAP, 13> GetBitmaps(eComponentID id) const;
    // highlight_bg when which is 1, else highlight_fg; 0 for no combo box.
    COLORREF GetComboHighlightColor(eComponentID id, int which) const;
    // normal_bg when which is 1, else normal_fg; 0 for no combo box.
    COLORREF GetComboNormalColor(eComponentID id, int which) const;
    // A bitmap of the skin folder, decoded into a DIB section; null when the
    // entry is missing, over 64 MiB or not a 24/32-bit uncompressed BMP.
    HBITMAP LoadBitmap(const wchar_t* imageName);

    // For tests: how many look-ups asked for an id that no table holds (the
    // windows' tests assert it stays 0), and the language state.
    unsigned GetUnknownIdLookups() const { return m_unknownIdLookups; }
    int GetLanguageIndex() const { return m_languageIndex; }
    std::wstring GetSkinFolder() const { return m_skinFolder; }

private:
    // An entry's bytes in m_extractBuffer, valid until the next extraction.
    struct Extracted {
        const char* data = nullptr;
        std::size_t size = 0;
    };

    std::optional<Extracted> ExtractEntry(const std::wstring& name, std::uint64_t sizeLimit);
    BOOL LoadPackage(const wchar_t* packagePath, LoadingTextSink* view);
    // Extracts and parses an XML entry; false when missing, refused or not well-formed.
    bool ReadDocument(const std::wstring& name, TiXmlDocument& doc);
    BOOL ReadConfiguration();
    BOOL ReadSkin(LoadingTextSink* view, const std::wstring& label);
    BOOL ReadDevices();
    static std::wstring DefaultConfigEntry();
    BOOL ReadDefaultConfig();
    template <typename Record> void ReadItem(const TiXmlElement& item, std::map<eComponentID, Record>& table);
    void CountUnknown(bool found) const;

    std::unique_ptr<std::wstring> m_packagePath;
    std::wstring m_loadFailure;
    std::wstring m_skinFolder;
    int m_languageIndex = -1;
    LANGID m_langId = 1033;
    CZipArchive m_zip;
    // Every entry is inflated into this one buffer, which grows to the
    // largest entry; a load frees it when it ends.
    CZipMemFile m_extractBuffer;
    std::map<eComponentID, sButtonInfo> m_buttons;
    std::map<eComponentID, sSliderInfo> m_sliders;
    std::map<eComponentID, sStaticInfo> m_statics;
    std::map<eComponentID, sListInfo> m_lists;
    std::map<eComponentID, sDummyInfo> m_dummies;
    std::map<eComponentID, sComboBoxInfo> m_combos;
    std::vector<CIniFile::Record> m_defaultConfig;
    std::vector<sDeviceInfo> m_devices;
    int m_passwordCheck = 0;
    mutable unsigned m_unknownIdLookups = 0;
};
