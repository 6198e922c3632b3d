// zarQHost.h - everything a host needs to load and drive a weapon plug-in.
//
// A host includes this header alone. It declares the parameter record the host
// reads directly, the module, object-class and weapon-class interfaces the host
// calls through their virtual tables, and the plug-in's one export. The order of
// the record fields and of the virtual operations is the binary interface: new
// operations go at the end of a class, nothing is ever reordered (the slot order
// is pinned by a test).
#ifndef ZARQ_HOST_H
#define ZARQ_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <zarq/zarQEngine.h>
#include <zarq/zarQVersion.h>

// Version of this binary interface: changes whenever a record layout or a slot
// order would, so a host can refuse a plug-in built against another.
#define ZARQ_ABI_VERSION 1

// ---- the plug-in's one export ------------------------------------------------

// Name of the factory every weapon plug-in exports.
#define ZARQ_CREATE_OBJ_CLASS_SYMBOL "CreateObjClass"

class zarObjClass;
// The factory: a new class in the plug-in's tracked memory, or null. The host
// owns the class and ends it with delete once its last reference is released.
typedef zarObjClass* (*zarCreateObjClassFn)(void);

// Marks a plug-in's export; everything else of a plug-in stays hidden.
#define ZARQ_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Framework objects live in the plug-in's tracked memory: the plug-in creates
// them with new (__FILE__, __LINE__) T (null and no constructor when memory is
// short), the host ends them with delete, which runs the plug-in's own
// deallocation through the virtual destructor.
#define ZARQ_TRACKED_ALLOCATION                                                      \
    static void* operator new(std::size_t bytes, const char* file, int32_t line) noexcept; \
    static void operator delete(void* address, const char* file, int32_t line) noexcept;   \
    static void operator delete(void* address) noexcept;                            \
    static void* operator new(std::size_t) = delete;                                 \
    static void* operator new[](std::size_t) = delete;

// ---- parameter records -----------------------------------------------------

// What a record's value is (the numbers are part of the interface).
enum : int32_t {
    PARAM_STRING = 1, // NUL-terminated text in a fixed field
    PARAM_INT = 2,    // int32_t, text "%d"
    PARAM_FLOAT = 3,  // float, text "%.5f"
    PARAM_COLOR = 4,  // ARGB word, text "a r g b" from the top byte down
    PARAM_VEC2 = 5,   // 2..5 floats, text "%.2f" each, one blank apart
    PARAM_VEC3 = 6,
    PARAM_VEC4 = 7,
    PARAM_VEC5 = 8,
    PARAM_IVEC2 = 9, // 2..5 int32_t, text "%d" each, one blank apart
    PARAM_IVEC3 = 10,
    PARAM_IVEC4 = 11,
    PARAM_IVEC5 = 12,
    PARAM_CUSTOM = 14, // text made by the record's own text function
};

enum : uint32_t {
    ZAR_NAME_SIZE = 64,  // names and module texts
    ZAR_PATH_SIZE = 256, // file paths and value texts
};

// Text function of a PARAM_CUSTOM record: writes a NUL-terminated text for the
// value into text (a ZAR_PATH_SIZE buffer); mode is always 2.
typedef void (*zarParamTextProc)(char* text, void* value, int32_t mode);

// One module field made visible by name and kind. Never changes after
// construction; does not own the bound value. A host writes a new value
// through value, then tells the class with ParamChanged.
class zarParam {
public:
    zarParam(const char* name, char* value, intptr_t extra);               // PARAM_STRING
    zarParam(const char* name, int32_t* value, intptr_t extra);            // PARAM_INT
    zarParam(const char* name, float* value, intptr_t extra);              // PARAM_FLOAT
    zarParam(const char* name, uint32_t* value, intptr_t extra);           // PARAM_COLOR
    zarParam(const char* name, int32_t kind, void* value, intptr_t extra); // any kind

    // Returns the record to the ordinary heap; the bound value is not touched.
    virtual ~zarParam();

    // Writes the value as text into a ZAR_PATH_SIZE buffer, always terminated.
    void GetValueText(char* text) const;

    char name[ZAR_NAME_SIZE]; // cut to 63 characters
    int32_t kind;
    void* value;
    intptr_t extra; // PARAM_CUSTOM: the zarParamTextProc; -1 for every other record
};

// zarParam has a virtual table, so offsetof is conditionally supported;
// GCC and Clang support it and the host depends on these offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#if ZARQ_POINTER_64
static_assert(offsetof(zarParam, name) == 8 && offsetof(zarParam, kind) == 72 && offsetof(zarParam, value) == 80 &&
                  offsetof(zarParam, extra) == 88 && sizeof(zarParam) == 96,
              "zarParam layout read by hosts");
#else
static_assert(offsetof(zarParam, name) == 4 && offsetof(zarParam, kind) == 68 && offsetof(zarParam, value) == 72 &&
                  offsetof(zarParam, extra) == 76 && sizeof(zarParam) == 80,
              "zarParam layout read by hosts");
#endif
#pragma GCC diagnostic pop

// ---- modules -----------------------------------------------------------------

// Root of every class handed to the host: a named, reference-counted module
// with an owned list of parameter records.
class zarModuleClass {
public:
    ZARQ_TRACKED_ALLOCATION

    zarModuleClass();
    zarModuleClass(const zarModuleClass&) = delete;            // would share one list
    zarModuleClass& operator=(const zarModuleClass&) = delete; // would share one list

    // Deletes every record and frees the list; leaves texts and next alone.
    virtual ~zarModuleClass();
    // Appends the record (null included) and takes ownership of it.
    virtual void AddParam(zarParam* param);
    // Sorts the list by name, without regard to case.
    virtual void SortParams();
    // Copies the text into the module field.
    virtual void SetModule(const char* module);
    // The module field itself.
    virtual const char* GetModule();
    // Adds one reference; frees nothing.
    virtual void AddRef();
    // Drops one reference; frees nothing, may go below 0.
    virtual void Release();
    // The reference count.
    virtual int32_t GetRefCount();
    // First record whose name equals name without regard to case, or null.
    virtual zarParam* GetParam(const char* name);
    // Record at index of the list in its current order, or null.
    virtual zarParam* GetParam(int32_t index);
    // One "\n%2d: %s = %s" console line per record.
    virtual void PrintParams();
    // Sorts the list when bit 0 of flags is set; returns 0.
    virtual int32_t Create();
    // Copies name, module, file; links next and takes next's class ID plus 1.
    virtual void Setup(const char* name, const char* file, const char* module, zarModuleClass* next);
    // The name field itself.
    virtual const char* GetName();
    // The next module in the host's chain, or null.
    virtual zarModuleClass* GetNext();
    // Links the next module.
    virtual void SetNext(zarModuleClass* next);
    // Hook for comment lines in a settings file; writes nothing here.
    virtual void PrintComments(FILE* file);
    // Writes the settings file (file, or the module's own when null); 1 or 0.
    virtual int32_t Save(const char* file);
    // backup_file of the module's own settings file.
    virtual int32_t Backup();
    // Copies an existing file to its time-stamped backup name; nonzero if made.
    virtual int32_t backup_file(const char* file);

    uint32_t class_id;
    char name[ZAR_NAME_SIZE];
    char module[ZAR_NAME_SIZE];
    char file[ZAR_PATH_SIZE];
    zarModuleClass* next;
    zarParam** params;
    int32_t param_count;
    uint8_t flags; // bit 0: sort the list in Create
    int32_t ref_count;
};

enum : uint8_t { ZAR_MODULE_SORT = 0x01 };

// ---- object classes and objects ----------------------------------------------

class zarObj;

// A module with a class ID that can identify its type, hear of parameter
// changes and create objects that reference it. Its operations continue those
// of zarModuleClass in this order.
class zarObjClass : public zarModuleClass {
public:
    zarObjClass();
    zarObjClass(const zarObjClass&) = delete;
    zarObjClass& operator=(const zarObjClass&) = delete;

    ~zarObjClass() override;
    // Prints "\n  Creating object: '%s'" on the reference from 0 to 1.
    void AddRef() override;
    void Release() override;
    int32_t Create() override;

    // A new object holding one reference on this class, or null.
    virtual zarObj* CreateObj();
    // Nonzero when the class is of the named type; the base is of none.
    virtual int32_t Identify(const char* type);
    // The value bound to param was changed from outside; the base ignores it.
    virtual void ParamChanged(zarParam* param);
    // Hook for printing information; prints nothing here.
    virtual void PrintInfo();
    // Class data hooks; do nothing here.
    virtual void LoadData(uint8_t* data);
    virtual void SaveData(uint8_t* data);
    // The data size field.
    virtual uint32_t GetDataSize();
    // The class ID.
    virtual uint32_t GetClassID();
    // Stores id as the class ID unless id is 0.
    virtual void SetClassID(uint32_t id);

    uint32_t data_size;
};

// A handle that knows its class and keeps it referenced while it lives.
class zarObj {
public:
    ZARQ_TRACKED_ALLOCATION

    explicit zarObj(zarObjClass* obj_class);
    zarObj(const zarObj&) = delete;            // would release a reference it never took
    zarObj& operator=(const zarObj&) = delete;

    // Releases the class.
    virtual ~zarObj();
    // The class's name.
    virtual const char* GetName();
    // The class that created the object.
    virtual zarObjClass* GetClass();
    // Object data hooks over a byte cursor; do nothing here.
    virtual void LoadData(uint8_t** data);
    virtual void SaveData(uint8_t** data);
    // 0.
    virtual uint32_t GetDataSize();
    // Second, separate set of data hooks; do nothing here.
    virtual void LoadData_2(uint8_t** data);
    virtual void SaveData_2(uint8_t** data);
    // 0.
    virtual uint32_t GetDataSize_2();

    zarObjClass* obj_class;
};

// ---- weapon classes ------------------------------------------------------------

// The base of every weapon object class; its four operations follow those of
// zarObjClass in this order. A class is a weapon when Identify("weapon") is 1.
class zarWeaponClass : public zarObjClass {
public:
    zarWeaponClass();
    zarWeaponClass(const zarWeaponClass&) = delete;
    zarWeaponClass& operator=(const zarWeaponClass&) = delete;

    ~zarWeaponClass() override;
    // 1 for "weapon" without regard to case, else 0.
    int32_t Identify(const char* type) override;
    int32_t Create() override;

    // Fires once for owner from the muzzle matrix (16 floats, row by row);
    // the entity carrying the shot, or null. The base fires nothing.
    virtual zarQEntityRef* Fire(float* const matrix, uint32_t owner, float scale);
    // Hands the explosion to the engine, then the splash pass without the
    // entity the surface record names.
    virtual void Explode(D3DXVECTOR3& point, D3DXVECTOR3& vec1, D3DXVECTOR3& vec2, zarQSurfaceInfo* surface,
                         uint32_t owner, float scale);
    // Precaches mat_weapon once.
    virtual void LoadEffects();
    // The weapon material id.
    virtual int32_t GetMat();

    // Splash damage around point for owner, leaving out skip (null: nobody).
    void SplashDamage(D3DXVECTOR3& point, uint32_t owner, zarQEntityRef* skip, float scale);

    float velocity;
    int32_t damage;
    int32_t splash_radius;
    int32_t splash_damage;
    int32_t mat_weapon;
    float impulse;
    float rot_impulse;
    int32_t signature;
    uint8_t effects_loaded;
    int32_t slowdown_enabled;
    int32_t flame_weapon;

protected:
    // Splits the muzzle matrix into its rows, unchanged.
    void GetMuzzlePoint(float* const matrix, D3DXVECTOR3& x_axis, D3DXVECTOR3& y_axis, D3DXVECTOR3& dir,
                        D3DXVECTOR3& pos);
};

#endif // ZARQ_HOST_H
