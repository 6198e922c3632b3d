// zarQObjClass.h - object classes and their objects.
//
// Part of the host interface: the virtual operations continue those of
// zarModuleClass in exactly this order.
#ifndef ZARQ_OBJCLASS_H
#define ZARQ_OBJCLASS_H

#include "zarQModule.h"

class zarObj;

// A module with a class ID that can identify its type, hear of parameter
// changes and create objects that reference it.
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
    ZAR_TRACKED_CLASS_ALLOCATION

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

#endif // ZARQ_OBJCLASS_H
