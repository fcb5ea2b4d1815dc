#ifndef VEXA_PROFILE_H
#define VEXA_PROFILE_H

// The scan profile: what the scanner application remembers between runs,
// kept in one JSON file (scan/scanApp.conf under the install root).
//
// Names (scanners, policies, file rule, folder) are byte strings in the local
// 8-bit encoding exactly as the window hands them over; the file keeps those
// bytes unchanged so that they come back byte for byte.
//
// Reading is lenient about scalar types (a number where a text is expected
// and so on), but a file that is not JSON, is built wrongly (an object where
// a list belongs, ...), is too large or is not a regular file is reported on
// standard error, moved aside as "<file>.bad" and the defaults are used.

#include "vexadef.h"

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

namespace vexa {

// "telmorScan" in the user's home folder.
std::string get_default_vexa_scan_doucments_directory();

class policy
{
public:
    policy();

    std::string name;
    int category;  // 0 flatbed, 1 document feeder, 2 automatic
    int color;     // vexa_color_format
    int image;     // vexa_image_format
    int medium;    // vexa_medium_type
    int dpi;
    bool sendto;
    int style;
    int quality;
    bool muilt_out_stream_color;
    bool muilt_out_stream_gray;
    bool muilt_out_stream_mono;

    void empty();
    void to_value(Json::Value &value) const;
    // False when `value` is not an object or holds a number that fits no
    // 64-bit integer; the policy is then left reset.
    bool load(const Json::Value &value);

    bool is_mulitdocument() const;
    bool is_medium_idcard() const;
    bool is_feeder() const;
    bool is_flatbed() const;

    std::shared_ptr<policy> clone() const;
};

using policy_ptr = std::shared_ptr<policy>;

class config
{
public:
    config();

    int paper_type;  // 0 A4, 1 B5, 2 custom
    std::string paper_width;
    std::string paper_height;
    int paper_unit;  // vexa_paper_unit
    bool use_erase_background;
    bool use_detectOrientation;
    bool use_erase_black;
    bool use_deskew;
    int erase_background_value;
    int light;
    int contrast;
    std::string file_rule;
    std::string save_directory;

    void empty();
    void to_value(Json::Value &value) const;
    bool load(const Json::Value &value);

    bool is_erase_background() const;
    // The paper size in millimetres; nothing is set for an unknown unit.
    void get_paper_mm(long &width, long &height) const;

    std::shared_ptr<config> clone() const;
};

class scanner
{
public:
    scanner() = default;
    // Copies are deep: the copy owns copies of the policies.
    scanner(const scanner &other);
    scanner &operator=(const scanner &other);

    std::string name;
    std::string driver;
    std::string uuid;
    std::vector<policy_ptr> policys;  // saved policies, in the order they were added
    policy_ptr last;                  // settings of the last scan, may be empty

    policy_ptr get_policy(const char *name) const;
    int get_policy_index(const char *name) const;
    bool remove_policy(int index);
    bool remove_policy(const char *name);
    void set_lastpolicy(policy_ptr policy);

    // A new built-in policy, not added to the list; empty for an unknown type.
    static policy_ptr get_def_policy(vexa_policy_type type);

    void empty();
    void to_value(Json::Value &value) const;
    bool load(const Json::Value &value);

    std::shared_ptr<scanner> clone() const;
};

using scanner_ptr = std::shared_ptr<scanner>;

class profile
{
public:
    profile();
    profile(const profile &other);
    profile &operator=(const profile &other);

    vexa::config config;
    std::vector<scanner_ptr> scanners;
    int policy_index;
    std::string version;  // as read from the file; the file always gets "1.0"

    // A null or empty path means the default file. False when the file is
    // missing, empty or unreadable (the profile is unchanged) and when it is
    // bad (moved aside as "<path>.bad", the profile is reset to defaults).
    // A file older than version 1.0 is deleted and gives a reset profile.
    bool load(const char *path);
    bool load(const Json::Value &root);
    // Replaces the file as a whole (temporary file, then rename); false, with
    // the previous file intact, when anything cannot be written.
    bool save(const char *path) const;

    static std::string get_default_profile();

    scanner_ptr get_scanner(const char *name) const;
    scanner_ptr add_scanner(const char *name, bool &existed);
    void remove_scanner(const char *name);

    // Raises policy_index (1 when it was negative), saves the default file.
    int get_policy_index();
    // "Telmor_YYYYMMDDhhmmss" (UTC) with the format's extension, in the save folder.
    std::string get_default_img(vexa_image_format format) const;

    void empty();
    void to_value(Json::Value &value) const;

    std::shared_ptr<profile> clone() const;

private:
    bool load_tree(const Json::Value &root, const std::string &loaded_from);
    bool reject_file(const std::string &path, const std::string &reason);
};

}  // namespace vexa

#endif
