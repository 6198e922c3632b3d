// zarQObjClass.cpp - object classes and the objects that keep them referenced.
#include <zarq/zarQObjClass.h>

// data_size is left as tracked memory gave it: zero.
zarObjClass::zarObjClass() {}

zarObjClass::~zarObjClass() {}

void zarObjClass::AddRef() {
    if (ref_count == 0) zarConsole_Print("\n  Creating object: '%s'", GetName());
    zarModuleClass::AddRef();
}

void zarObjClass::Release() { zarModuleClass::Release(); }

int32_t zarObjClass::Create() { return zarModuleClass::Create(); }

zarObj* zarObjClass::CreateObj() {
    // A failed allocation runs no constructor, so no reference is taken.
    return new (__FILE__, __LINE__) zarObj(this);
}

int32_t zarObjClass::Identify(const char*) { return 0; }

void zarObjClass::ParamChanged(zarParam*) {}

void zarObjClass::PrintInfo() {}

void zarObjClass::LoadData(uint8_t*) {}

void zarObjClass::SaveData(uint8_t*) {}

uint32_t zarObjClass::GetDataSize() { return data_size; }

uint32_t zarObjClass::GetClassID() { return class_id; }

void zarObjClass::SetClassID(uint32_t id) {
    if (id != 0) class_id = id;
}

zarObj::zarObj(zarObjClass* owner_class) : obj_class(owner_class) { obj_class->AddRef(); }

zarObj::~zarObj() { obj_class->Release(); }

const char* zarObj::GetName() { return obj_class->GetName(); }

zarObjClass* zarObj::GetClass() { return obj_class; }

void zarObj::LoadData(uint8_t**) {}

void zarObj::SaveData(uint8_t**) {}

uint32_t zarObj::GetDataSize() { return 0; }

void zarObj::LoadData_2(uint8_t**) {}

void zarObj::SaveData_2(uint8_t**) {}

uint32_t zarObj::GetDataSize_2() { return 0; }
