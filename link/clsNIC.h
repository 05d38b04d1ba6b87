#pragma once

#include <QString>

#include <cstdint>

// One network adapter of the PC, as the adapter-access library reports it. Name (the description)
// is the key by which the adapter is opened.
class clsNIC {
public:
    const QString& Name() const { return name_; }
    void SetName(const QString& value) { name_ = value; }
    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& value) { caption_ = value; }
    int32_t AdapterTypeID() const { return adapterTypeId_; }
    void SetAdapterTypeID(int32_t value) { adapterTypeId_ = value; }
    int32_t ConnectStatus() const { return connectStatus_; }
    void SetConnectStatus(int32_t value) { connectStatus_ = value; }
    bool HasIP() const { return hasIp_; }
    void SetHasIP(bool value) { hasIp_ = value; }
    bool IsWireless() const { return isWireless_; }
    void SetIsWireless(bool value) { isWireless_ = value; }
    const QString& SSID() const { return ssid_; }
    void SetSSID(const QString& value) { ssid_ = value; }
    const QString& MAC() const { return mac_; }
    void SetMAC(const QString& value) { mac_ = value; }

private:
    QString name_;
    QString caption_;
    int32_t adapterTypeId_ = -1;
    int32_t connectStatus_ = -1;
    bool hasIp_ = false;
    bool isWireless_ = false;
    QString ssid_;
    QString mac_;
};
