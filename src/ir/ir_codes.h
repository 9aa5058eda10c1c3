#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

#include "bus/bus_port.h"
#include "config/configuration.h"
#include "config/upload_engine.h"
#include "ir/ir_blocks.h"
#include "log/runtime.h"

namespace velmar {

// The IR code lists of the loaded room controller (the "Remote Control" page): the standard
// remote buttons, the user-programmable IR functions with their events, the codes of external
// equipment the controller sends, and the macros of up to four external codes. Each list lives in
// "ir\" + device name + ".txt" (a header line first), ".usr", ".ext" and ".mac". The page only
// shows these lists and fields and calls the actions; a maintenance request or a test does the
// same. Main thread only.
class IrCodeLists : public QObject {
    Q_OBJECT
  public:
    IrCodeLists(Runtime& rt, BusPort& port, UploadEngine& engine, Configuration& config,
                QObject* parent = nullptr);

    // The 24 standard buttons ("Cancel {$2#3E3}" .. "Device {$2#3CD}").
    static const QStringList& defaultButtons();
    // The 21 named functions, then "User #22" .. "User #225".
    // The media player's functions a new device's user list starts with (also "ir\winamp.usr").
    static const QStringList& mediaUserFunctions();
    static const QStringList& defaultUserFunctions();
    // The first line of the remote-button file.
    static QString header(const QString& device);

    // A device is loaded: `getircodes` and `loadirevents`.
    void load(const QString& device);
    // `getircodes`: the remote buttons from "ir\<device>.txt" (its first line skipped); the 24
    // defaults when the file is missing or unreadable.
    void getircodes(const QString& device);
    // `loadirevents`: the external codes, macros and user functions from their files (defaults
    // for missing ones); the first entry of each selected.
    void loadirevents(const QString& device);
    // `saveircodes`: "ir\<device>.txt", the header and the remote buttons. False (logged) when
    // the name fails the naming rule or the file cannot be written.
    bool saveircodes(const QString& device);

    // "Update Codes": the lists into their four files and the 14 IR blocks to the loaded device,
    // then its event set rebuilt with the macros and the device loaded again. False (logged,
    // nothing sent) when the name fails the naming rule, another upload runs or a user
    // function's event does not compile.
    bool updateCodes();

    // The lists and the page's fields.
    QStringList buttons = defaultButtons();
    QStringList userFunctions = defaultUserFunctions();
    QStringList externalCodes;
    QStringList macros;
    int button = -1;  // selected entries, -1 for none
    int userFunction = -1;
    int external = -1;
    int macro = -1;
    QString buttonName;    // "Name of the button"
    QString buttonCode;    // "Remote controller code"
    QString userName;      // "Type the name of IR code"
    QString userEvent;     // the user function's event
    QString externalName;  // "Put the name for IR code (eg. TV ON/OFF)"
    QString capturedCode;  // "Captured IR code"
    // The four macro selectors: positions in the external codes, -1 for none.
    std::array<int, 4> macroParts{-1, -1, -1, -1};

    // Remote buttons. Select fills the name and code fields; Add puts name + " {" + code + "}"
    // in place of the selected entry (refused, logged, unless the code is a code text "$" +
    // number + "#" + hexadecimal digits and the name has none of "{}[];"); Remove clears the
    // code field and leaves the entry's name alone.
    void selectButton(int k);
    bool addButton();
    void removeButton();

    // User functions. Select fills the name field and the event field (an event the device's
    // list does not hold is dropped, unless it is an "lExtDev-" code); picking an event replaces
    // the entry's event part (an empty one drops it); Remove leaves the name alone. A captured
    // code replaces the selected entry with name + "{" + code + "}[" + event + "]".
    void selectUserFunction(int k);
    bool pickUserEvent(const QString& event);
    void removeUserFunction();
    bool storeUserCode(const QString& code);

    // External codes. Select fills the name and captured-code fields; Add appends name + " {" +
    // code + "}" (refused as for the buttons); Remove deletes the selected entry.
    void selectExternal(int j);
    bool addExternal();
    void removeExternal();

    // Macros. Select sets the four selectors to its parts' positions; a selector change (-1:
    // none) rewrites the selected macro as the four selectors' texts joined by ";"; Add appends
    // an empty macro and selects it; Remove deletes the selected one.
    void selectMacro(int m);
    void setMacroPart(int selector, int position);
    void addMacro();
    void removeMacro();

    // "ir\" + device + extension.
    static QString fileName(const QString& device, const char* extension);

  signals:
    void changed();

  private:
    bool nameUsable(const QString& device, const char* what);
    QStringList readEntries(const QString& file, bool* read);
    bool writeEntries(const QString& file, const QStringList& lines);
    QString eventField(const QString& entry) const;
    bool codeAcceptable(const QString& name, const QString& code, const char* list);

    Runtime& rt_;
    BusPort& port_;
    UploadEngine& engine_;
    Configuration& config_;
};

}  // namespace velmar
