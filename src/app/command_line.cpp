#include "app/command_line.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

namespace velmar {

const char kUsage[] =
    "Usage: velmar [--headless] [--root DIR] [switches...]\n"
    "  --headless   run without windows; the Results pane goes to standard output\n"
    "  --root DIR   use DIR as the data root instead of the working directory\n"
    "  --help       show this text\n"
    "  --version    show the program's version\n"
    "Switches: /e /ne /t /nt /r /nr /nd /cancel /offline /viatcp /tcpquery /Linkel /admin\n"
    "          /superadmin /mobile /debug /obsolete /trunc /extendedaddress /h /? /H;\n"
    "          /adl and /cdr as the first switch.\n"
    "Event requests, one line in emails/*.run: \"<device>; <event>\" runs at once;\n"
    "  \"<device>; <event>; -Y-M-D-W-h-m\" (year, month, day, day of week 1 = Sunday, hour,\n"
    "  minute; 0, 24, 60 for any) writes one file per occurrence into emails/schedule/.\n"
    "  \"Batch; <macro>\" runs the steps of batch/<macro>.mac.\n"
    "/mobile writes mobile/ and html/ (event lists and pages); /cdr writes layers-gen.txt.\n"
    "mqtt.cfg (host=, port=, ...): every controller's state published to an MQTT broker with\n"
    "  Home Assistant discovery; <prefix>/<address>/output/<k>/set and .../event/set run events.\n"
    "web.cfg (port=8765, address=127.0.0.1): a status page at http://<address>:<port>/, the\n"
    "  JSON of .../api/state and .../api/figures, and POST .../api/event {\"device\",\"event\"}\n"
    "  with the header \"Authorization: Bearer <web.token>\".\n"
    "Requests, one line in emails/*.run (those of a controller without arguments are\n"
    "  prepared under maintanance/):\n"
    "  PC; <device>; QLSaveCfg      save and send a controller's configuration\n"
    "  PC; <device>; EventsUpdate   upload a controller's timed events from the event table\n"
    "  PC; <device>; QLUpdateIrCodes    send a room controller its IR codes (buttons, user\n"
    "                                   functions, external codes) and rebuild its IR macro "
    "events\n"
    "  PC; <device>; QLUpdateIrTimings  write the IR timing table into the controller's flash\n"
    "  PC; <device>; QLUpdateProfiles   write the controller's programs into its EEPROM\n"
    "  PC; <device>; QLDownloadProfiles read them back, verified, and compare them\n"
    "  PC; <device>; TLLoadEvents       the heating controller's event tables and programs\n"
    "  PC; <device>; TLRunEvent; <event>          run a heating controller's event\n"
    "  PC; <device>; TLSelectProgram; <program>   also TLAddProgram, TLSaveProgram and\n"
    "                                             TLDeleteProgram: the heating programs\n"
    "  PC; <device>; QuartelFlash   upgrade the controller's firmware\n"
    "  PC; <device>; SNProgram <module>   an Outrel's Sensel module's masks (1..5)\n"
    "  PC; <device>; SNZone <zone>        make a Sensel zone the Outrel's active zone\n"
    "  PC; <device>; QLUpdateRfCodes      write an Outrel's radio remote codes (EEPROM bank 1)\n"
    "  PC; <device>; OLUpdatePrograms     send what the remotes' keys and the external events\n"
    "                                     do (the 14 IR blocks); also QLCreateMifareCard\n"
    "  PC; <device>; QLUpdateAccessRights write the access cards into the flash\n"
    "  PC; <device>; QLInitCardReader     set up the card reader; CardCreate:\n"
    "                                     create a card on it\n"
    "  PC; <device>; DSSave         an alarm device or the PC entry saved and sent; also\n"
    "                               DSReset, DSDisable, DSEnable\n"
    "  With /admin: PC; <device>; AdminMTest | AdminLoopTest | AdminUart <speed> <parity> |\n"
    "    AdminAddress <h> <l> | AdminAddressAny <h> <l> | AdminSNFlash SN|SN2 <module> |\n"
    "    AdminSNClear <module>\n"
    "  With /superadmin: PC; <device>; AdminOLConfig direct|drivers <mode> [<key>] |\n"
    "    AdminHCS <serial> Velmar|HCS200|HCS360\n"
    "  PC; EventsUpdateAll          upload every device's timed events\n"
    "  PC; EventsRecover            rebuild db/events.db from events/All/events.dbs\n"
    "  PC; EventsRemoveObsolete     delete the event table's records that can no longer run\n"
    "  PC; ApplicationReboot, WDTDisable, WDTEnable, WDTKill, WDTUnKill\n";

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine c;
    auto refuse = [&c](std::string line) {
        c.error = std::move(line);
        return c;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "--headless") {
            c.headless = true;
        } else if (a == "--root" || a.starts_with("--root=")) {
            if (a.size() == 6 && i + 1 < argc)
                c.root = argv[++i];
            else
                c.root = a.size() > 7 ? std::string(a.substr(7)) : std::string();
            if (c.root.empty())
                return refuse("option '--root' needs a directory");
        } else if (a == "--help") {
            c.help = true;
            return c;
        } else if (a == "--version") {
            c.version = true;
            return c;
        } else if (a.starts_with("--")) {
            return refuse("unknown option '" + std::string(a) + "'");
        } else {
            c.switches.emplace_back(a);
        }
    }
    return c;
}

std::string checkedRoot(const std::string& given, std::string& why) {
    struct stat st {};
    if (::stat(given.c_str(), &st) != 0) {
        why = "the data root '" + given + "' does not exist";
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "the data root '" + given + "' is not a folder";
        return {};
    }
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(given, ec);
    if (ec) {
        // The working directory is gone: the root cannot be named from here.
        why = "the data root '" + given + "' does not exist";
        return {};
    }
    std::string root = path.lexically_normal().string();
    if (root.empty() || root.back() != '/')
        root += '/';
    return root;
}

int checkCommandLine(int argc, const char* const* argv, const char* version, CommandLine& line,
                     std::FILE* out, std::FILE* err) {
    line = parseCommandLine(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(err, "velmar: %s\n", line.error.c_str());
        std::fputs(kUsage, err);
        return 2;
    }
    if (line.help) {
        std::fputs(kUsage, out);
        return 0;
    }
    if (line.version) {
        std::fprintf(out, "velmar %s\n", version);
        return 0;
    }
    if (!line.root.empty()) {
        std::string why;
        line.root = checkedRoot(line.root, why);
        if (line.root.empty()) {
            std::fprintf(err, "velmar: %s\n", why.c_str());
            return 2;
        }
    }
    return -1;
}

}  // namespace velmar
