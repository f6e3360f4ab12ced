// The 1C:Enterprise 8 class started over scripted driver members, with its object log in a file of its own.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addin8/skalor1c21.h"
#include "link/registry_keys.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/test_env.h"
#include "tests/unit/addin8_scripted_members.h"

namespace skalor::addin8 {

class Class1C : public test::DriverTest {
protected:
    Class1C() : logPath(test::TempPath("addin8-log")) {
        test::SetString(store, kParamKey, u"LogFileName", platform::FromUtf8(logPath));
        driver = std::make_unique<TSkalor1C21>(members);
        driver->Initialize();
    }
    ~Class1C() override {
        driver.reset();
        std::remove(logPath.c_str());
    }

    // The object log's lines since the last call, as UTF-8, but for those of the driver objects' own start-ups
    // and shut-downs. The fixed texts are Windows-1251, the host's texts pass the ANSI page.
    std::vector<std::string> LogLines() {
        std::ifstream in(logPath, std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2) {
            std::string line = platform::ToUtf8(platform::FromCp1251(all.substr(at, end - at)));
            if (line.rfind("Создан объект", 0) != 0 && line.rfind("Уничтожен объект", 0) != 0) lines.push_back(line);
        }
        std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(seen, lines.size())), lines.end());
        seen = lines.size();
        return fresh;
    }

    std::u16string OpenDevice() {
        std::u16string id;
        EXPECT_TRUE(driver->Open(id));
        return id;
    }
    TSkalor& Opened(const std::u16string& id) { return *driver->FindDeviceById(id)->object; }

    std::string logPath;
    size_t seen = 0;
    test::ScriptedMembers members;
    std::unique_ptr<TSkalor1C21> driver;
};

}  // namespace skalor::addin8
